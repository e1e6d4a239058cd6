/*
 * Runs the installer's wizard as a small state machine: m_selectedTab holds the current page, and
 * selectTabItem() makes the buttons, step list and page stack match it. The constructor builds the
 * pages up front, so the start-up checks can fill in the introduction and the two documents before
 * the user moves on. onNext() and onBack() step the page number by one, except that Summary hands
 * over to selectTabInstalling(), which runs the install with the choices made so far and then goes
 * on to Finish or back to Summary. Leaving goes through quit(), which emits an exit status and
 * lets the receiver end the application.
 */
#include "installer/ui/InstallerController.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "installer/KRDesktopUserLaunch.h"
#include "installer/KRInstallLayout.h"
#include "installer/KRInstallSequence.h"
#include "installer/KRInstallerChecks.h"
#include "installer/ui/KRAlertPanel.h"
#include "installer/ui/KRStepIcons.h"
#include "platform/Paths.h"
#include "privileged/RootCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrintDialog>
#include <QSaveFile>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Kavro Installer");

QString text(const char* key, const QStringList& arguments = {})
{
    return RootCommand::localizedText(key, arguments);
}

// Indexed by the Page values: makePage() takes its heading from here and the step list takes its
// rows in this order. A new page needs its title at the position of its enum value.
const char* const kStepTitles[] = {"Introduction", "Read Me", "Licence", "Destination Select",
                                   "Summary", "Installation", "Finish"};

// The label has no parent yet. Adding it to a page's layout gives it one, and the page then
// deletes it.
QLabel* wrappedLabel(const QString& content = {})
{
    auto* label = new QLabel(content);
    label->setWordWrap(true);
    return label;
}

QString licenceDocument(const QString& kit)
{
    return kit + QStringLiteral("/share/doc/EULA/Kavro EULA.html");
}

QString releaseNotesDocument(const QString& kit)
{
    return kit + QStringLiteral("/share/doc/Help/Release Notes 2.2.html");
}

// The install's questions and progress go to the wizard.
class WizardInterface : public KRInstallSequence::UserInterface {
public:
    // The bar is borrowed and must outlive this object. The observer may be empty, so progress()
    // tests it before the call.
    WizardInterface(QProgressBar* progress, std::function<void(double)> observer)
        : m_progress(progress), m_observer(std::move(observer))
    {
    }
    void alert(const QString& title, const QString& message) override { RunAlertPanel(title, message, text("KROk")); }
    bool askContinueAfterUninstallProblem() override
    {
        // "No" is the default button and "Yes" the alternate, so an answer of 0 means go on.
        return RunAlertPanel(kTitle, text("KRKavroInstallContinueQuestion"), text("KRNo"), text("KRYes")) == 0;
    }
    void progress(double fraction) override
    {
        // With the bar's maximum of 1000, a fraction of 0.25 sets 250; the cast drops what lies
        // below one step.
        m_progress->setValue(int(fraction * m_progress->maximum()));
        // Painted at once, because the install reports from inside selectTabInstalling() and not
        // from the event loop.
        m_progress->repaint();
        if (m_observer)
            m_observer(fraction);
    }
    void launchStatusItem(const QString& programPath) override
    {
        // A program that is absent or not executable is passed over without a message.
        if (QFileInfo(programPath).isExecutable())
            KRDesktopUserLaunch::launch(programPath);
    }

private:
    QProgressBar* m_progress;
    std::function<void(double)> m_observer;
};

}

InstallerController::InstallerController(const QString& bundlePath, QObject* parent)
    : QObject(parent), m_bundlePath(bundlePath)
{
    // Must come before selectTabItem(), which uses the buttons, the step list and the licence
    // check box.
    buildWindow();
    // The destination is the suite's fixed programs folder.
    m_configData.insert(QStringLiteral("installFolder"), KRInstallLayout::installFolder());
    selectTabItem(Introduction);
}

InstallerController::~InstallerController()
{
    // The window has no parent that would delete it, since the controller is not a widget. Its
    // child widgets go with it.
    delete m_window;
}

QString InstallerController::kitFolder() const
{
    return m_bundlePath + QLatin1Char('/') + KRInstallLayout::kKitFolderName;
}

void InstallerController::buildWindow()
{
    m_window = new QWidget();
    m_window->setWindowTitle(kTitle);
    m_window->setObjectName(QStringLiteral("InstallerWindow"));
    m_window->setFixedSize(720, 480);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    // Lets eventFilter() see the window's close event first and ask before the window goes.
    m_window->installEventFilter(this);

    // The list only displays the steps: without focus or selection it offers no way to jump to a
    // page.
    m_matrix = new QListWidget();
    m_matrix->setAccessibleName(QStringLiteral("Installation steps"));
    m_matrix->setFixedWidth(170);
    m_matrix->setFrameShape(QFrame::NoFrame);
    m_matrix->setFocusPolicy(Qt::NoFocus);
    m_matrix->setSelectionMode(QAbstractItemView::NoSelection);
    for (const char* title : kStepTitles)
        m_matrix->addItem(new QListWidgetItem(KRStepIcons::empty(), QString::fromLatin1(title)));

    // Pages are added in enum order, so a page's index in the stack equals its Page value, which
    // selectTabItem() relies on.
    m_theTab = new QStackedWidget();
    for (int page = 0; page < PageCount; ++page)
        m_theTab->addWidget(makePage(page));

    auto button = [this](const QString& title, void (InstallerController::*slot)()) {
        auto* push = new QPushButton(title);
        push->setAccessibleName(title);
        connect(push, &QPushButton::clicked, this, slot);
        return push;
    };
    m_bttnSave = button(QStringLiteral("Save..."), &InstallerController::onSave);
    m_bttnPrint = button(QStringLiteral("Print..."), &InstallerController::onPrint);
    m_bttnCancel = button(QStringLiteral("Cancel"), &InstallerController::onCancel);
    m_bttnBack = button(QStringLiteral("Go Back"), &InstallerController::onBack);
    m_bttnNext = button(QStringLiteral("Continue"), &InstallerController::onNext);
    m_bttnNext->setAccessibleName(QStringLiteral("Continue"));
    m_bttnExitWithoutRestart = button(QStringLiteral("Quit"), &InstallerController::quit);
    m_launchKQXBttn = button(QStringLiteral("Open Kavro"), &InstallerController::onLaunchKavro4Mac);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_bttnSave);
    buttons->addWidget(m_bttnPrint);
    buttons->addStretch();
    // The five buttons share one row. selectTabItem() hides those that do not belong to a page,
    // and hidden widgets take up no room in the layout.
    for (QPushButton* push : {m_bttnCancel, m_bttnBack, m_bttnNext, m_bttnExitWithoutRestart, m_launchKQXBttn})
        buttons->addWidget(push);

    auto* right = new QVBoxLayout();
    right->addWidget(m_theTab, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(m_window);
    layout->addWidget(m_matrix);
    layout->addLayout(right, 1);
}

// Builds one page and keeps the widgets that later steps fill or read in members. It is meant to
// run once for each page: a second run would point those members at new widgets while the old ones
// stayed in the stack.
QWidget* InstallerController::makePage(int page)
{
    auto* widget = new QWidget();
    auto* layout = new QVBoxLayout(widget);
    auto* heading = new QLabel(QStringLiteral("<h2>%1</h2>").arg(QString::fromLatin1(kStepTitles[page])));
    layout->addWidget(heading);
    switch (page) {
    case Introduction:
        // The loop variable is a reference to the pointer, so each new label lands in the member
        // array and not in a copy. Their texts come later, from splashWindowDidClose().
        for (QLabel*& line : m_introductionTextField) {
            line = wrappedLabel();
            layout->addWidget(line);
        }
        layout->addStretch();
        break;
    case ReadMe:
        m_readmeText = new QTextBrowser();
        m_readmeText->setAccessibleName(QStringLiteral("Release notes"));
        layout->addWidget(m_readmeText);
        break;
    case License: {
        m_textViewEULA = new QTextBrowser();
        m_textViewEULA->setAccessibleName(QStringLiteral("Licence"));
        layout->addWidget(m_textViewEULA);
        m_bttnAcceptLicense = new QCheckBox(QStringLiteral("I accept the licence"));
        m_bttnAcceptLicense->setAccessibleName(QStringLiteral("Accept the licence"));
        QFont bold = m_bttnAcceptLicense->font();
        bold.setBold(true);
        m_bttnAcceptLicense->setFont(bold);
        // toggled fires for changes made by code as well as by the user, so Continue follows the
        // box either way.
        connect(m_bttnAcceptLicense, &QCheckBox::toggled, this, &InstallerController::onEULAAccept);
        layout->addWidget(m_bttnAcceptLicense);
        break;
    }
    case SelectDestination:
        layout->addWidget(wrappedLabel(QStringLiteral("Kavro is installed in its own folder:")));
        m_currentInstallPath = wrappedLabel();
        m_currentInstallPath->setAccessibleName(QStringLiteral("Install folder"));
        layout->addWidget(m_currentInstallPath);
        layout->addStretch();
        break;
    case Summary: {
        m_textProductFolder = wrappedLabel();
        m_textProductFolder->setAccessibleName(QStringLiteral("Product folder"));
        layout->addWidget(m_textProductFolder);
        m_textSpaceInformationHeader = wrappedLabel();
        layout->addWidget(m_textSpaceInformationHeader);
        m_textDiskRequired = wrappedLabel();
        m_textDiskRequired->setAccessibleName(QStringLiteral("Space required"));
        m_textDiskAvailable = wrappedLabel();
        m_textDiskAvailable->setAccessibleName(QStringLiteral("Space available"));
        layout->addWidget(m_textDiskRequired);
        layout->addWidget(m_textDiskAvailable);
        m_desktopAlias = new QCheckBox(QStringLiteral("Put a link to Kavro on the Desktop"));
        m_desktopAlias->setAccessibleName(QStringLiteral("Desktop link"));
        m_homeFolderAlias = new QCheckBox(QStringLiteral("Put a link to Kavro in the home folder"));
        m_homeFolderAlias->setAccessibleName(QStringLiteral("Home folder link"));
        connect(m_desktopAlias, &QCheckBox::clicked, this, &InstallerController::onDesktopAlias);
        connect(m_homeFolderAlias, &QCheckBox::clicked, this, &InstallerController::onHomeFolderAlias);
        layout->addWidget(m_desktopAlias);
        layout->addWidget(m_homeFolderAlias);
        m_textAliasFolder = wrappedLabel();
        m_textAliasFolder->setAccessibleName(QStringLiteral("Links"));
        layout->addWidget(m_textAliasFolder);
        m_onlyMe = new QRadioButton(QStringLiteral("Start the status item for me only"));
        m_onlyMe->setAccessibleName(QStringLiteral("Only me"));
        m_everyUser = new QRadioButton(QStringLiteral("Start the status item for every user"));
        m_everyUser->setAccessibleName(QStringLiteral("Every user"));
        // Matches the initial value 1 of m_kavroUsersWithRights. setChecked() emits no clicked
        // signal, so the two defaults have to be changed together.
        m_everyUser->setChecked(true);
        // The radio buttons share a parent and so exclude each other. The row passed here reaches
        // the install options unchanged.
        connect(m_onlyMe, &QRadioButton::clicked, this, [this] { onKavroUsersMatrix(0); });
        connect(m_everyUser, &QRadioButton::clicked, this, [this] { onKavroUsersMatrix(1); });
        layout->addWidget(m_onlyMe);
        layout->addWidget(m_everyUser);
        layout->addStretch();
        break;
    }
    case Installing:
        m_textInstalling = wrappedLabel();
        m_textInstalling->setAccessibleName(QStringLiteral("Install status"));
        m_progress = new QProgressBar();
        // A thousand steps let the bar show tenths of a percent.
        m_progress->setRange(0, 1000);
        m_progress->setAccessibleName(QStringLiteral("Install progress"));
        layout->addWidget(m_textInstalling);
        layout->addWidget(m_progress);
        layout->addStretch();
        break;
    case Finish:
        layout->addWidget(wrappedLabel(QStringLiteral("Kavro is installed. Its services are running and its status "
                                                      "item starts when you log in.")));
        layout->addStretch();
        break;
    }
    return widget;
}

// Gives three entries in every case; a line the checks did not fill is an empty string.
QStringList InstallerController::introductionLines() const
{
    QStringList lines;
    for (QLabel* line : m_introductionTextField)
        lines << line->text();
    return lines;
}

QString InstallerController::aliasSummary() const
{
    return m_textAliasFolder->text();
}

QString InstallerController::statusLine() const
{
    return m_textInstalling->text();
}

// Runs the checks in order and stops at the first one that fails, after its alert. The documents
// are loaded only when all have passed. A document that cannot be opened brings an alert of its
// own but does not turn the result to false.
bool InstallerController::splashWindowDidClose()
{
    if (KRInstallerChecks::existsAnotherInstallerRunning()) {
        RunAlertPanel(kTitle,
                      QStringLiteral("Another instance of the Kavro Installer is running.  Close both and then launch "
                                     "only one."),
                      QStringLiteral("OK"));
        return false;
    }
    // Said before anything is changed, rather than found out at the end of an install.
    const QStringList missing = KRInstallerChecks::missingPrerequisites(::geteuid() == 0);
    if (!missing.isEmpty()) {
        RunAlertPanel(kTitle, text("KRKavroMissingPrerequisites") + QStringLiteral("\n\n") + missing.join(QStringLiteral("\n\n")),
                      text("KROk"));
        return false;
    }
    // Cleared first and set again only at the end of the branch for an existing installation, so a
    // refused start leaves it false.
    m_bMustRunUninstall = false;
    const QString version = KRComputerUtils::getSoftwareVersion();
    if (KRInstallerChecks::existsInstallation()) {
        // Without a record there is neither a version to compare nor a folder from which to find
        // the old uninstaller, so the installer refuses.
        const std::optional<QVariantMap> record = KRInstallerChecks::readRecord();
        if (!record) {
            RunAlertPanel(kTitle, text("KRKavroCannotFindInfoFile"), text("KROk"));
            RunAlertPanel(kTitle, text("KRKavroAlreadyInstalled"), text("KROk"));
            return false;
        }
        const QString installed = record->value(QStringLiteral("installedVersion")).toString();
        m_uninstallerPath =
            KRInstallerChecks::oldUninstallerPath(record->value(QStringLiteral("installFolder")).toString());
        // This installer's version is the first argument, so -1 means that it is older than what
        // is installed: 2.1 started over 2.2 is refused. An equal or older installation is
        // accepted, and then has to be uninstalled first.
        switch (KRInstallerChecks::compareVersion(version, installed)) {
        case 0:
            m_introductionTextField[0]->setText(text("KRKavroSameVersionInstalled", {installed}));
            m_introductionTextField[1]->setText(text("KRKavroSameVersionInstalled2"));
            m_introductionTextField[2]->setText(text("KRKavroSameVersionInstalled3"));
            break;
        case -1:
            RunAlertPanel(kTitle, text("KRKavroNewerVersionInstalled", {installed, version}), text("KROk"));
            return false;
        default:
            m_introductionTextField[0]->setText(text("KRKavroOlderVersionInstalled", {installed, version}));
            break;
        }
        m_bMustRunUninstall = true;
    } else {
        // The second and third lines stay blank here, as they do for an older installation.
        m_introductionTextField[0]->setText(text("KRKavroNoVersionInstalled", {version}));
    }
    loadDocument(m_textViewEULA, licenceDocument(kitFolder()));
    loadDocument(m_readmeText, releaseNotesDocument(kitFolder()));
    return true;
}

// On failure the view keeps the content it had and the wizard goes on. The alert names the file
// without its folder.
void InstallerController::loadDocument(QTextBrowser* view, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RunAlertPanel(QStringLiteral("Kavro Installer Error"),
                      QStringLiteral("Cannot find %1").arg(QFileInfo(path).fileName()), QStringLiteral("OK"));
        return;
    }
    view->setHtml(QString::fromUtf8(file.readAll()));
}

// The current page counts as reached. On page 3, rows 0 to 3 are black with a check mark, row 3 is
// also bold, and rows 4 to 6 are grey with the empty mark.
void InstallerController::refreshMatrix(int page)
{
    for (int row = 0; row < m_matrix->count(); ++row) {
        QListWidgetItem* item = m_matrix->item(row);
        item->setForeground(row > page ? QColor(Qt::darkGray) : QColor(Qt::black));
        item->setIcon(row > page ? KRStepIcons::empty() : KRStepIcons::checkmark());
        QFont font = item->font();
        font.setBold(row == page);
        item->setFont(font);
    }
}

// Sets the common button state first and then lets the page's own case change what differs, so
// nothing carries over from the page before. The stack is switched last, when the page's labels
// are already filled.
void InstallerController::selectTabItem(int page)
{
    m_bttnBack->setVisible(true);
    m_bttnBack->setEnabled(true);
    m_bttnNext->setVisible(true);
    m_bttnNext->setEnabled(true);
    // Takes back the "Install" title that Summary puts on this button.
    m_bttnNext->setText(QStringLiteral("Continue"));
    m_bttnNext->setAccessibleName(QStringLiteral("Continue"));
    m_bttnCancel->setVisible(true);
    m_bttnCancel->setEnabled(true);
    m_bttnExitWithoutRestart->setVisible(false);
    m_launchKQXBttn->setVisible(false);
    m_bttnSave->setVisible(page == ReadMe || page == License);
    m_bttnPrint->setVisible(page == ReadMe || page == License);
    refreshMatrix(page);
    m_selectedTab = page;
    switch (page) {
    case Introduction:
        m_bttnBack->setEnabled(false);
        break;
    case License:
        // The box keeps its state between visits, so a user who comes back after accepting can go
        // straight on.
        m_bttnNext->setEnabled(m_bttnAcceptLicense->isChecked());
        break;
    case SelectDestination:
        m_currentInstallPath->setText(KRInstallLayout::productFolder());
        break;
    case Summary:
        selectTabPreInstallation();
        break;
    case Finish:
        m_bttnBack->setVisible(false);
        m_bttnNext->setVisible(false);
        m_bttnCancel->setVisible(false);
        m_bttnExitWithoutRestart->setVisible(true);
        m_launchKQXBttn->setVisible(true);
        m_launchKQXBttn->setDefault(true);
        break;
    default:
        break;
    }
    m_theTab->setCurrentIndex(page);
}

// Runs on entering Summary and again whenever a link box is clicked there, so it rebuilds its
// texts from the current choices each time. On entry it must follow the button reset in
// selectTabItem(), or the "Install" title would be lost.
void InstallerController::selectTabPreInstallation()
{
    const QString installFolder = m_configData.value(QStringLiteral("installFolder")).toString();
    m_textProductFolder->setText(KRInstallLayout::productFolder(installFolder));
    m_configData.insert(QStringLiteral("WhereAlias"), m_selectedAlias);
    // With both links chosen, the line is the Desktop text, then KRAndHome, then " folder(s).";
    // with one, that link's text and the same ending. With neither, KRNoFolderForAlias stands
    // alone.
    QString line;
    if (m_selectedAlias & KRInstallLayout::kDesktopAlias)
        line = text("KRAliasCreatedInDesktop");
    if (m_selectedAlias & KRInstallLayout::kHomeFolderAlias)
        line = line.isEmpty() ? text("KRAliasCreatedInHome") : line + text("KRAndHome");
    line = line.isEmpty() ? text("KRNoFolderForAlias") : line + QStringLiteral(" folder(s).");
    m_textAliasFolder->setText(line);
    m_textDiskAvailable->setText(
        QStringLiteral("Space available: %1").arg(KRInstallSequence::sizeText(KRInstallSequence::freeSpace(installFolder))));
    m_textDiskRequired->setText(
        QStringLiteral("Space required: %1").arg(KRInstallSequence::sizeText(KRInstallSequence::kRequiredSpace)));
    m_bttnNext->setText(QStringLiteral("Install"));
    m_bttnNext->setAccessibleName(QStringLiteral("Install"));
    QString volume = QStorageInfo(installFolder).displayName();
    // A volume that reports no name is shown as the root.
    if (volume.isEmpty())
        volume = QStringLiteral("/");
    m_textSpaceInformationHeader->setText(QStringLiteral("\"%1\" Disk Space Information:").arg(volume));
}

// Runs the whole install before it returns. By then the wizard has already moved to another page,
// unless an exception other than KRException passed through.
void InstallerController::selectTabInstalling()
{
    // Cleared before the page appears, so a second try does not open with the bar of the first.
    m_progress->setValue(0);
    selectTabItem(Installing);
    m_textInstalling->setText(text("KRInstalling"));
    // selectTabItem() has just enabled these three, so they are switched off after it. The call
    // that leaves this page enables them again.
    m_bttnBack->setEnabled(false);
    m_bttnNext->setEnabled(false);
    m_bttnCancel->setEnabled(false);
    // Draws the page now, because install() below takes over before control returns to the event
    // loop.
    m_window->repaint();

    KRInstallSequence::Options options;
    options.kitFolder = kitFolder();
    options.selectedAlias = m_selectedAlias;
    options.usersWithRights = m_kavroUsersWithRights;
    options.mustRunUninstall = m_bMustRunUninstall;
    options.uninstallerPath = m_uninstallerPath;
    // Declared before the sequence that is given its address, so it is destroyed after it.
    WizardInterface ui(m_progress, m_progressObserver);
    KRInstallSequence sequence(options, &ui);
    bool success = false;
    try {
        sequence.install();
        success = true;
    } catch (const KRException& exception) {
        // An empty reason ends the install without an alert, but it still counts as not completed.
        if (!exception.reason().isEmpty())
            RunAlertPanel(kTitle, exception.reason(), text("KROk"));
    }
    // Clicks made while the install ran do nothing.
    QCoreApplication::removePostedEvents(m_window, QEvent::MouseButtonPress);
    m_window->raise();
    m_window->activateWindow();
    // Set anew by each try, so a retry that succeeds clears an earlier failure. quit() turns it
    // into the exit status.
    m_installNotCompleted = !success;
    // The current page is Installing (5): onNext() leads to Finish (6), and onBack() to Summary
    // (4), where the install can be started again.
    if (success) {
        onNext();
    } else {
        // The text outlives the move back to Summary, so statusLine() can still report it.
        m_textInstalling->setText(text("KRInstallationAborted"));
        onBack();
    }
}

void InstallerController::onNext()
{
    // The button is disabled until the box is checked, but this slot is public, so the rule is
    // kept here too.
    if (m_selectedTab == License && !m_bttnAcceptLicense->isChecked()) {
        RunAlertPanel(kTitle, text("KRMustAcceptLicense"), text("KROk"));
        return;
    }
    if (m_selectedTab == Summary) {
        selectTabInstalling();
        return;
    }
    // Finish is the last page; one more would be PageCount, which has no page.
    if (m_selectedTab != Finish)
        selectTabItem(m_selectedTab + 1);
}

void InstallerController::onBack()
{
    if (m_selectedTab > 0)
        selectTabItem(m_selectedTab - 1);
}

void InstallerController::onCancel()
{
    quit();
}

// Continue belongs to whichever page is showing, so a change of the box on another page leaves it
// alone.
void InstallerController::onEULAAccept()
{
    if (m_selectedTab == License)
        m_bttnNext->setEnabled(m_bttnAcceptLicense->isChecked());
}

// Flips its own flag instead of reading the box. Both start off and clicked fires only for real
// clicks, so they stay in step as long as code does not set the box itself.
void InstallerController::onDesktopAlias()
{
    m_desktopAliasOn = !m_desktopAliasOn;
    // Sets or clears the Desktop bit alone, so the home folder choice in the same number is kept.
    m_selectedAlias = m_desktopAliasOn ? (m_selectedAlias | KRInstallLayout::kDesktopAlias)
                                       : (m_selectedAlias & ~KRInstallLayout::kDesktopAlias);
    if (m_selectedTab == Summary)
        selectTabPreInstallation();
}

void InstallerController::onHomeFolderAlias()
{
    m_homeFolderAliasOn = !m_homeFolderAliasOn;
    m_selectedAlias = m_homeFolderAliasOn ? (m_selectedAlias | KRInstallLayout::kHomeFolderAlias)
                                          : (m_selectedAlias & ~KRInstallLayout::kHomeFolderAlias);
    // The summary names the chosen links, so it is rebuilt while it is on show.
    if (m_selectedTab == Summary)
        selectTabPreInstallation();
}

// 0 stands for the current user only and 1 for every user.
void InstallerController::onKavroUsersMatrix(int row)
{
    m_kavroUsersWithRights = row;
}

void InstallerController::onSave()
{
    const bool licence = m_selectedTab == License;
    const QString source = licence ? licenceDocument(kitFolder()) : releaseNotesDocument(kitFolder());
    // Offers the document's own file name in the Desktop folder.
    const QString target = QFileDialog::getSaveFileName(
        m_window, QStringLiteral("Save..."),
        QDir(Paths::location(Paths::DesktopFolder)).filePath(QFileInfo(source).fileName()));
    // The path is empty when the user cancels the dialog.
    if (!target.isEmpty())
        saveDocument(target);
}

// Works out the source from the current page again, so it can be called without the dialog. On
// pages other than the licence it takes the release notes.
void InstallerController::saveDocument(const QString& target)
{
    const bool licence = m_selectedTab == License;
    const QString source = licence ? licenceDocument(kitFolder()) : releaseNotesDocument(kitFolder());
    const QString folder = QFileInfo(target).path();
    if (!QFileInfo(folder).isWritable()) {
        RunAlertPanel(QStringLiteral("Save..."), QStringLiteral("Folder %1 is not writable!").arg(folder),
                      QStringLiteral("Ok"));
        return;
    }
    // Written beside the target and put in its place only when whole: a failed save keeps
    // what was there and says so.
    QFile input(source);
    QSaveFile output(target);
    // Tested from left to right: the target is not opened unless the source is, and commit() is
    // reached only when the bytes written equal the source's size. Without a commit, QSaveFile
    // discards its temporary file.
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly) ||
        output.write(input.readAll()) != input.size() || !output.commit()) {
        // An error of the source is reported first; otherwise the reason comes from the target.
        const QString reason = input.error() != QFileDevice::NoError ? input.errorString() : output.errorString();
        RunAlertPanel(QStringLiteral("Save..."), QStringLiteral("%1 could not be saved: %2").arg(target, reason),
                      QStringLiteral("Ok"));
    }
}

void InstallerController::onPrint()
{
    QTextBrowser* view = m_selectedTab == License ? m_textViewEULA : m_readmeText;
    QPrinter printer;
    QPrintDialog dialog(&printer, m_window);
    // Cancelling the dialog prints nothing.
    if (dialog.exec() == QDialog::Accepted)
        view->print(&printer);
}

void InstallerController::onLaunchKavro4Mac()
{
    const QString client = KRInstallLayout::programPath(KRInstallLayout::productFolder(), KRInstallLayout::kClientProgram);
    // Started detached, so the client goes on running after the installer ends. The installer
    // quits even when the client cannot be started.
    if (QFileInfo(client).isExecutable())
        QProcess::startDetached(client, {});
    quit();
}

void InstallerController::quit()
{
    // Raised before the signal, so a receiver that closes the window gets past eventFilter()
    // without the question.
    m_quitting = true;
    emit quitRequested(m_installNotCompleted ? InstallNotCompleted : Completed);
}

bool InstallerController::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the event from the window itself. After "Yes" the event stays accepted
    // and the window closes; after "No", ignore() keeps it open.
    if (watched == m_window && event->type() == QEvent::Close && !m_quitting) {
        // "Yes" is the alternate button.
        if (RunAlertPanel(kTitle, QStringLiteral("Quit Installer?"), QStringLiteral("No"), QStringLiteral("Yes")) == 0)
            quit();
        else
            event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
