/*
 * Runs the window in which folders to back up are picked, either from a list of recommended ones
 * or from a file chooser, on two tabs that share one row of buttons. Tab changes and chooser
 * signals lead to an update routine that sets the buttons for the tab in front. Back Up goes
 * through ok, which has check judge the selection and store it before the dialog closes with 1;
 * Cancel closes it with 0. The folders already added must be known before the window is prepared,
 * since both the recommended list and check compare against them.
 */
#include "client/addfolders/KRAddFolderPanelController.h"

#include "client/addfolders/KRAddFoldersResources.h"
#include "client/addfolders/KRDiskValidator.h"
#include "client/addfolders/KROpenPanel.h"
#include "client/addfolders/KRRecommendedFoldersViewController.h"
#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRDialogRun.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The format is taken by value, so the replacement changes a copy, and every "%@" in it is
// replaced: "Cannot read %@" with "/data" gives "Cannot read /data". A format without the mark
// comes back unchanged.
QString filled(QString format, const QString& value)
{
    return format.replace(QLatin1String("%@"), value);
}

}

// The new object belongs to the given parent; with a null parent the caller has to delete it.
KRAddFolderPanelController* KRAddFolderPanelController::controller(QObject* parent)
{
    return new KRAddFolderPanelController(parent);
}

KRAddFolderPanelController::KRAddFolderPanelController(QObject* parent) : QObject(parent)
{
    KRAddFoldersResources::initialize();
    m_diskValidator = KRDiskValidator::getInstance();
    // The dialog has no parent widget, so the destructor must delete it; the pages, chooser and
    // buttons laid out in it go with it.
    m_window = new QDialog;
    m_window->setObjectName(QStringLiteral("KRAddFolderPanel"));
    m_window->setWindowTitle(tr("KRAFPCAddFolders"));
    m_window->setAccessibleName(tr("KRAFPCAddFolders"));
    m_window->resize(720, 520);

    m_tabView = new QTabWidget;
    m_tabView->setAccessibleName(tr("Folders to back up"));
    auto* recommendedPage = new QWidget;
    // A page is known by its object name, which selectTab and selectedTabIdentifier compare, so
    // tabs can be reordered or their titles translated freely.
    recommendedPage->setObjectName(kRecommendedTab);
    auto* otherPage = new QWidget;
    otherPage->setObjectName(kOtherFoldersTab);

    m_recommendedController = KRRecommendedFoldersViewController::controllerForFilePath(
        QCoreApplication::applicationDirPath(), this);
    m_warningMessage = new QLabel;
    m_warningMessage->setObjectName(QStringLiteral("warningMessage"));
    m_warningMessage->setAccessibleName(tr("Warning"));
    m_warningMessage->setWordWrap(true);
    auto* recommendedLayout = new QVBoxLayout(recommendedPage);
    recommendedLayout->addWidget(m_recommendedController->getScrollerView());
    recommendedLayout->addWidget(m_warningMessage);

    m_openPanel = new KROpenPanel;
    m_openPanel->setTarget(this);
    m_openPanel->setAccessibleName(tr("Folder chooser"));
    auto* otherLayout = new QVBoxLayout(otherPage);
    otherLayout->setContentsMargins(0, 0, 0, 0);
    otherLayout->addWidget(m_openPanel);

    m_tabView->addTab(recommendedPage, tr("KRAFPCRecommendedFolders"));
    m_tabView->addTab(otherPage, tr("KRAFPCOtherFolders"));

    m_newFolderButton = new QPushButton(tr("KRAFPCNewFolder"));
    m_openButton = new QPushButton(tr("KRAFPCOpen"));
    m_cancelButton = new QPushButton(tr("KRCancel"));
    m_backUpButton = new QPushButton(tr("KRAFPCBackup"));
    for (QPushButton* button : {m_newFolderButton, m_openButton, m_cancelButton, m_backUpButton}) {
        button->setAccessibleName(button->text());
        // Push buttons in a dialog are auto-default at first, and Enter would press whichever has
        // the focus; with that off, Back Up remains the default.
        button->setAutoDefault(false);
    }
    m_backUpButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_newFolderButton);
    buttons->addWidget(m_openButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_backUpButton);
    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(m_tabView);
    layout->addLayout(buttons);

    // The list's controller gets the shared Back Up button and the warning label, which is why
    // updateRecommendedButtons calls it last.
    m_recommendedController->setOkButton(m_backUpButton);
    m_recommendedController->setWarningMessageTextField(m_warningMessage);

    connect(m_backUpButton, &QPushButton::clicked, this, &KRAddFolderPanelController::ok);
    connect(m_cancelButton, &QPushButton::clicked, this, &KRAddFolderPanelController::cancel);
    connect(m_newFolderButton, &QPushButton::clicked, this, &KRAddFolderPanelController::newFolder);
    connect(m_openButton, &QPushButton::clicked, this, &KRAddFolderPanelController::open);
    // Connected only after both tabs are in place, so the change signal sent by the first addTab
    // does not reach tabDidChange.
    connect(m_tabView, &QTabWidget::currentChanged, this, &KRAddFolderPanelController::tabDidChange);
    connect(m_openPanel, &QFileDialog::directoryEntered, this, &KRAddFolderPanelController::updateOtherButtons);
    connect(m_openPanel, &QFileDialog::currentChanged, this, &KRAddFolderPanelController::updateOtherButtons);
    // The chosen name changes with the selection, by click or by selectFile.
    if (auto* name = m_openPanel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, &KRAddFolderPanelController::updateOtherButtons);
    // Closing the window is a cancel.
    connect(m_window, &QDialog::rejected, this, [this] { m_openPanel->saveNewTrackableOutlineView(); });
    m_openPanel->expandTrackableOutlineView();
}

KRAddFolderPanelController::~KRAddFolderPanelController()
{
    delete m_window;
}

// An identifier that matches no page leaves the current tab as it is.
void KRAddFolderPanelController::selectTab(const QString& identifier)
{
    for (int index = 0; index < m_tabView->count(); ++index)
        if (m_tabView->widget(index)->objectName() == identifier)
            m_tabView->setCurrentIndex(index);
}

QString KRAddFolderPanelController::selectedTabIdentifier() const
{
    QWidget* page = m_tabView->currentWidget();
    return page ? page->objectName() : QString();
}

void KRAddFolderPanelController::prepareWithRecommended(bool recommended)
{
    m_recommendedController->updateWithAlreadyAddedFolders(m_alreadyAddedFolders);
    // Going to the other folders first makes a later switch to the recommended tab a real change,
    // whose signal updates the buttons. The direct call to tabDidChange covers a reopened window
    // already on this tab, where setCurrentIndex sends no signal.
    selectTab(kOtherFoldersTab);
    tabDidChange();
    if (recommended) {
        selectTab(kRecommendedTab);
        m_recommendedController->getTableView()->setFocus();
    }
}

int KRAddFolderPanelController::runModalWithRecommended(bool recommended)
{
    prepareWithRecommended(recommended);
    return KRDialogRun::runModal(m_window);
}

// Shows the window without waiting for an answer, unlike runModalWithRecommended, and opens it at
// the other folders.
void KRAddFolderPanelController::run()
{
    prepareWithRecommended(false);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KRAddFolderPanelController::tabDidChange()
{
    if (selectedTabIdentifier() == kRecommendedTab)
        updateRecommendedButtons();
    else
        updateOtherButtons();
}

void KRAddFolderPanelController::updateRecommendedButtons()
{
    // Back Up starts disabled, so a state left by the other tab cannot linger; the list's
    // controller then has the last word.
    m_backUpButton->setEnabled(false);
    m_newFolderButton->hide();
    m_openButton->hide();
    m_recommendedController->selectionChanged();
}

void KRAddFolderPanelController::updateOtherButtons()
{
    // The chooser can signal while its tab is hidden; without this return it would overwrite Back
    // Up's state and bring back the two chooser buttons on the recommended tab.
    if (selectedTabIdentifier() != kOtherFoldersTab)
        return;
    m_backUpButton->setEnabled(isSelectedFilenameValid());
    QAbstractButton* chooserNewFolder = m_openPanel->getNewFolderButton();
    // Follows the chooser's own button, which newFolder clicks; if the chooser has none, this one
    // stays enabled.
    m_newFolderButton->setEnabled(!chooserNewFolder || chooserNewFolder->isEnabled());
    m_newFolderButton->show();
    m_openButton->show();
}

bool KRAddFolderPanelController::isSelectedFilenameValid() const
{
    // Exactly one path is required: none or two give false before the validator is asked, so
    // first() is not reached on an empty list.
    const QStringList paths = m_openPanel->chosenPaths();
    return paths.size() == 1 && m_diskValidator->folderIsValidForBackup(paths.first());
}

// Returns false in every case, so check can show the reason and fail in one statement.
bool KRAddFolderPanelController::refuse(const QString& title, const QString& message)
{
    RunAlertPanelWithParentWindow(title, message, tr("KROk"), QString(), QString(),
                                  ImageFactory::getInstance()->imageFromBundle(QStringLiteral("Backup_64_64.tif")),
                                  m_window);
    return false;
}

// m_selectedFolders is written only on success; a refusal keeps its previous value. The first path
// that fails a test refuses the whole selection.
bool KRAddFolderPanelController::check()
{
    const QString tab = selectedTabIdentifier();
    if (tab == kRecommendedTab) {
        const QStringList folders = m_recommendedController->getSelectedFolders();
        // An empty selection has two messages: with no entries to choose from, the user is sent to
        // the other tab; otherwise asked to mark at least one.
        if (folders.isEmpty())
            return refuse(tr("KRAFPCAddFolders"), m_recommendedController->entries().isEmpty()
                                                      ? tr("KRAFPCSelectOtherFolders")
                                                      : tr("KRAFPCSelectAtLeastOneFolder"));
        m_selectedFolders = folders;
        return true;
    }
    if (tab != kOtherFoldersTab)
        return false;
    const QStringList paths = m_openPanel->chosenPaths();
    if (paths.isEmpty())
        return refuse(tr("KRAFPCCannotAddFolders"), tr("KRAFPCPleaseSelectAFolder"));
    const bool one = paths.size() == 1;
    const QString illegal = NSCatFileManager::getXMLParserIllegalCharSet();
    for (const QString& path : paths) {
        if (path.isEmpty())
            return refuse(tr("KRAFPCCannotAddFolders"),
                          one ? tr("KRAFPCSelectedFolderInvalid") : tr("KRAFPCOneFolderInvalid"));
        // Also refuses a path that no longer exists, as QFileInfo reports it unreadable.
        if (!QFileInfo(path).isReadable())
            return refuse(tr("KRAFPCCannotAddFolders"), filled(tr("KRCCFolderNotReadable"), path));
        const bool added = std::any_of(m_alreadyAddedFolders.begin(), m_alreadyAddedFolders.end(),
                                       [&](const QString& folder) { return NSCatString::isChildOrParent(path, folder); });
        if (added)
            return refuse(tr("KRAFPCCannotAddFolders"),
                          one ? tr("KRAFPCSelectedFolderAdded") : tr("KRAFPCOneFolderAdded"));
        if (std::any_of(path.begin(), path.end(), [&](QChar c) { return illegal.contains(c); }))
            return refuse(tr("KRAFPCBackupXMLIllegalCaption"),
                          filled(tr("KRAFPCBackupXMLIllegalMessage"),
                                 NSCatString::stringByRemovingCharactersInSet(path, illegal)));
    }
    // Reached only when every path has passed, and the list is not empty here, so first() is
    // valid.
    m_diskValidator->showIgnoreOwnershipDialogIfNeeded(paths.first());
    m_selectedFolders = paths;
    return true;
}

void KRAddFolderPanelController::ok()
{
    // The chooser's selection must be one folder that can be backed up; the recommended
    // folders were judged when the list was marked.
    if (selectedTabIdentifier() == kOtherFoldersTab && !isSelectedFilenameValid())
        return;
    // A refusal has already been shown by check, and the window stays open for another choice.
    if (!check())
        return;
    // Saved here because closing with 1 emits accepted, while the save connected in the
    // constructor runs on rejected only.
    m_openPanel->saveNewTrackableOutlineView();
    endModal(1);
}

void KRAddFolderPanelController::cancel()
{
    m_openPanel->saveNewTrackableOutlineView();
    endModal(0);
}

// Ends a modal run or hides a window shown by run; 0 emits rejected, as closing the window does,
// and so triggers the constructor's save.
void KRAddFolderPanelController::endModal(int code)
{
    m_window->done(code);
}

void KRAddFolderPanelController::newFolder()
{
    if (QAbstractButton* button = m_openPanel->getNewFolderButton())
        button->click();
}

void KRAddFolderPanelController::open()
{
    // Only moves the chooser into the folder, without accepting it for backup; several paths,
    // none, or a plain file do nothing.
    const QStringList paths = m_openPanel->chosenPaths();
    if (paths.size() == 1 && QFileInfo(paths.first()).isDir())
        m_openPanel->setDirectory(paths.first());
}
