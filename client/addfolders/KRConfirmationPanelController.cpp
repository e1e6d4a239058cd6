/*
 * Shows one proposed folder with its editable name, its path and the growing figures of its scan,
 * and lets the user confirm or cancel the backup. runWithMonitoredFolder prepares the record and
 * the exclusions, then starts a KRConfirmationFolder, whose notifications come back to
 * updateDataForFolder. A changed set of exclusions goes to the same scan object and makes it start
 * over. Service events bring new free space or cancel the panel. Back Up and Cancel both pass
 * through closePanel before KRConfirmationPanelManager is told, and m_closed keeps a second cancel
 * from being reported.
 */
#include "client/addfolders/KRConfirmationPanelController.h"

#include "client/addfolders/KRConfirmationPanelManager.h"
#include "client/shell/KRExclusionEditing.h"
#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRChainFormatter.h"
#include "client/controls/KRExcludeCharactersFormatter.h"
#include "client/controls/KRInvalidCharactersFormatter.h"
#include "client/controls/KRTextLengthFormatter.h"
#include "client/controls/KRToolTipPanelController.h"
#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "client/controls/KRWindowPlacement.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRException.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Paths.h"

#include <QDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>


namespace {

QString filled(QString format, const QString& value)
{
    // Replaces each "%@" in the format, not just the first.
    return format.replace(QLatin1String("%@"), value);
}

QString sizeText(quint64 bytes)
{
    return KRConversionUtilities::convertBytesToAproperlyWithMeasureUnit(QVariant(qulonglong(bytes))).trimmed();
}

// A count's piece: the format made plural by an "s" unless the count is 1.
QString countPiece(const QString& format, quint64 count)
{
    // The "s" goes to the very end of the format before the number is filled in: "%@ file" gives
    // "1 file", but "0 files" and "3 files".
    return filled(count == 1 ? format : format + QLatin1Char('s'), QString::number(count));
}

}

KRConfirmationPanelController* KRConfirmationPanelController::confirmationPanelController(QObject* parent)
{
    return new KRConfirmationPanelController(parent);
}

KRConfirmationPanelController::KRConfirmationPanelController(QObject* parent) : QObject(parent)
{
    // Has to come before buildWindow, which enables the exclusion button by whether an editor was
    // made.
    if (auto& factory = KRExclusionEditing::editorFactory())
        m_exclusionPanelController = factory();
    buildWindow();
    followServiceEvents();
}

void KRConfirmationPanelController::followServiceEvents()
{
    // Called by the constructor and again by each run: closePanel drops the scope, and a panel
    // still following must not connect a second time.
    if (m_serviceEvents)
        return;
    using E = KRServiceEvents;
    using C = KRConfirmationPanelController;
    m_serviceEvents = std::make_unique<KRServiceEventsScope>(ServiceAccessPoint::getInstance()->events());
    m_serviceEvents->follow(&E::setApplianceInfo, this, &C::setApplianceInfo);
    m_serviceEvents->follow(&E::sessionEnded, this, &C::sessionEnded);
    m_serviceEvents->follow(&E::connectionToServiceDidDie, this, &C::connectionToServiceDidDie);
}

KRConfirmationPanelController::~KRConfirmationPanelController()
{
    // The observer goes first, since its callback uses the scan object and the labels destroyed
    // below. The window has no parent, so nothing else would delete it.
    if (m_updateObservation)
        NotificationCenter::defaultCenter()->removeObserver(m_updateObservation);
    m_serviceEvents.reset();
    m_confirmationFolder.reset(); // aborts the scan and waits for its thread
    delete m_window;
}

void KRConfirmationPanelController::buildWindow()
{
    m_window = new QDialog(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("KRConfirmationPanel"));
    m_window->setWindowTitle(tr("KRCPCTitle"));
    m_window->setAccessibleName(tr("KRCPCTitle"));
    m_window->setModal(false);
    m_window->resize(520, 300);

    const auto label = [](const QString& name, const QString& accessible) {
        auto* field = new QLabel;
        field->setObjectName(name);
        field->setAccessibleName(accessible);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return field;
    };
    m_backupName = new QLineEdit;
    m_backupName->setObjectName(QStringLiteral("m_backupName"));
    m_backupName->setAccessibleName(tr("KRCPCBackupName"));
    m_folderPathname = label(QStringLiteral("m_folderPathname"), tr("KRCPCFolder"));
    m_numberOfFiles = label(QStringLiteral("m_numberOfFiles"), tr("KRCPCNumberOfFiles"));
    m_estimatedSize = label(QStringLiteral("m_estimatedSize"), tr("KRCPCEstimatedSize"));
    m_notIncluding = label(QStringLiteral("m_notIncluding"), tr("KRCPCNotIncluding"));
    m_notIncluding->setText(tr("KRCPCNotIncluding"));
    m_notIncludingFiles = label(QStringLiteral("m_notIncludingFiles"), tr("KRCPCNotIncluding"));
    m_notIncludingFiles->setWordWrap(true);
    m_excludedFolders = label(QStringLiteral("m_excludedFolders"), tr("Excluded folders"));
    m_errorMessage = label(QStringLiteral("m_errorMessage"), tr("KRCPCNoRoomOnAppliance"));
    m_errorMessage->setText(tr("KRCPCNoRoomOnAppliance"));
    m_errorMessage->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_errorMessage->setWordWrap(true);
    m_scanStatus = new QProgressBar;
    m_scanStatus->setAccessibleName(tr("Scanning"));
    m_scanStatus->setTextVisible(false);
    m_scanStatus->setMaximumHeight(12);

    m_exclude = new QPushButton(tr("KRCPCExcludeFolders"));
    m_cancel = new QPushButton(tr("KRCancel"));
    m_backup = new QPushButton(tr("KRAFPCBackup"));
    // In a QDialog a button with autoDefault becomes the default while it has the focus; without
    // it, Return stays with Back Up.
    for (QPushButton* button : {m_exclude, m_cancel, m_backup}) {
        button->setAccessibleName(button->text());
        button->setAutoDefault(false);
    }
    m_backup->setDefault(true);
    // Without an exclusion editor the default exclusions stand.
    m_exclude->setEnabled(m_exclusionPanelController != nullptr);

    auto* form = new QFormLayout;
    form->addRow(tr("KRCPCBackupName"), m_backupName);
    form->addRow(tr("KRCPCFolder"), m_folderPathname);
    form->addRow(tr("KRCPCNumberOfFiles"), m_numberOfFiles);
    form->addRow(tr("KRCPCEstimatedSize"), m_estimatedSize);
    form->addRow(m_notIncluding, m_notIncludingFiles);
    auto* exclusions = new QHBoxLayout;
    exclusions->addWidget(m_excludedFolders, 1);
    exclusions->addWidget(m_exclude);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_scanStatus, 1);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_backup);
    auto* layout = new QVBoxLayout(m_window);
    layout->addLayout(form);
    layout->addLayout(exclusions);
    layout->addWidget(m_errorMessage);
    layout->addStretch();
    layout->addLayout(buttons);

    // Set-up of the layout's fields.
    for (QLabel* field : {m_estimatedSize, m_numberOfFiles, m_folderPathname})
        field->clear();
    m_notIncluding->hide();
    m_notIncludingFiles->hide();
    // The validator refuses an edit before it enters the field, and the line edit then emits
    // inputRejected, which leads to nameWasRefused.
    auto* chain = KRChainFormatter::chainFormatter(m_backupName);
    auto* length = KRTextLengthFormatter::textLengthFormatter();
    length->setMaxLength(kMaxBackupNameLength);
    auto* excluded = KRExcludeCharactersFormatter::excludeCharactersFormatter();
    excluded->addExcludedChar(u'/');
    auto* invalid = KRInvalidCharactersFormatter::invalidCharactersFormatter();
    invalid->addInvalidChar(u'\n');
    chain->addFormatter(length);
    chain->addFormatter(excluded);
    chain->addFormatter(invalid);
    m_backupName->setValidator(chain);
    m_toolTipController = KRToolTipPanelController::controller(this);
    m_toolTipController->setAttachedControl(m_backupName);
    m_toolTipController->setToolTipText(tr("KRCPCToolTip"));

    // textEdited is emitted for the user's edits and not for setText, so filling in the name from
    // the record does not write it back.
    connect(m_backupName, &QLineEdit::textEdited, this, &KRConfirmationPanelController::controlTextDidChange);
    connect(m_backupName, &QLineEdit::inputRejected, this, &KRConfirmationPanelController::nameWasRefused);
    // inputRejected carries no text; the filter notes each key's text before the field handles it.
    m_backupName->installEventFilter(this);
    connect(m_backup, &QPushButton::clicked, this, &KRConfirmationPanelController::onBackup);
    connect(m_cancel, &QPushButton::clicked, this, &KRConfirmationPanelController::onCancel);
    connect(m_exclude, &QPushButton::clicked, this, &KRConfirmationPanelController::onExcludeFolders);
    // Escape and the window's close button arrive here and count as Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (!m_closed)
            onCancel();
    });

    KRServiceFailure::guard([&] {
        // Taken from the service's cache, so that the first display already has a figure to
        // compare with. Without cached information the free space starts at 0, until
        // setApplianceInfo brings a value.
        const std::optional<ApplianceInfo> info =
            ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::getApplianceInfoFromCache);
        setFreeSpace(info ? qint64(info->getDiskFree()) : 0);
    });
}

QLabel* KRConfirmationPanelController::field(const char* name) const
{
    // Finds a label by the object name given in buildWindow, so those names must stay as they are;
    // null for a name no label has, and for m_backupName, which is a line edit.
    return m_window->findChild<QLabel*>(QLatin1String(name));
}

QStringList KRConfirmationPanelController::defaultExclusions(const QString& path)
{
    // The results are relative to the chosen path. With the home folder "/Users/me", the path "/"
    // gives "Library/Caches" and "Users/me/Library/Caches", "/Users" gives "me/Library/Caches",
    // and the home folder gives "Library/Caches". Paths are compared as plain text, so any other
    // spelling gets no default exclusions.
    const QString home = Paths::location(Paths::HomeFolder);
    if (path == QLatin1String("/"))
        return {QStringLiteral("Library/Caches"), (home + QStringLiteral("/Library/Caches")).mid(1)};
    if (path == QLatin1String("/Users"))
        return {home.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty) + QStringLiteral("/Library/Caches")};
    if (path == home)
        return {QStringLiteral("Library/Caches")};
    if (path == QLatin1String("/Library") || path == home + QStringLiteral("/Library"))
        return {QStringLiteral("Caches")};
    return {};
}

void KRConfirmationPanelController::runWithMonitoredFolder(const KRMonitoredFolder& folder, QPoint offsetPoint)
{
    followServiceEvents();
    KRMonitoredFolder record = folder.copy();
    // The root has no last path component to serve as a name, so the volume's name is used.
    if (record.getPath() == QLatin1String("/"))
        record.setName(NSCatFileManager::getVolumeNameForPath(record.getPath()));
    m_excludedRelpaths = defaultExclusions(record.getPath());
    // The exclusions are kept in three places that must agree: as dictionaries in the record, as
    // relative paths in the editor, and as the list the scan tests.
    record.setExcludedFolders(KRExclusionEditing::excludedRelpathsArrayToDictionaryArray(m_excludedRelpaths));
    if (m_exclusionPanelController) {
        m_exclusionPanelController->setExclusionMessage(tr("KREVInitialExclusionMessage"));
        m_exclusionPanelController->setExcludedRelpaths(m_excludedRelpaths, record.getPath());
    }
    showExcludedFoldersCount();

    m_confirmationFolder = KRConfirmationFolder::confirmationFolder();
    m_confirmationFolder->setMonitoredFolder(record);
    m_confirmationFolder->setExcludedRelpaths(m_excludedRelpaths);
    // Bound to this scan object as sender, so the reports of other panels' scans do not arrive
    // here.
    m_updateObservation = NotificationCenter::defaultCenter()->addObserver(
        QString::fromLatin1(KRConfirmationFolder::kUpdateNotification), m_confirmationFolder.get(),
        [this](const NotificationCenter::Notification&) { updateDataForFolder(m_confirmationFolder.get(), false); });

    // A click on the main window must not hide a backup still waiting for its answer.
    KRWindowPlacement::keepInFrontOf(m_window, KRApplication::getInstance()->mainWindow());
    // Centred on the screen, then moved right and down by the offset.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1440 by 900 at the origin the centre is (719, 449); a window of 520 by
        // 300 goes to (459, 299), and an offset of (20, 20) then moves it to (479, 319).
        const QRect area = screen->availableGeometry();
        m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    }
    // The one call that fills in the name. Later updates pass false, or each report would
    // overwrite what the user is typing.
    updateDataForFolder(m_confirmationFolder.get(), true);
    m_window->move(m_window->pos() + offsetPoint);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Started last, when the record, the exclusions and the observer are in place, so that the
    // scan reads complete settings and its first report finds a listener.
    m_confirmationFolder->doJob();
}

void KRConfirmationPanelController::showExcludedFoldersCount()
{
    const qsizetype count = m_excludedRelpaths.size();
    QString text = filled(tr("KRCPCExcludedFoldersFormatter"), QString::number(count));
    if (count != 1)
        text += QLatin1Char('s');
    m_excludedFolders->setText(text);
}

bool KRConfirmationPanelController::hasRoomFor(quint64 bytes) const
{
    // Whole units of 1048576 bytes, rounded down, in which the free space is counted too. With
    // 1000 free and 100 to be kept, 943718400 bytes make 900 and just fit. The first test guards
    // the subtraction: a negative remainder would turn into a huge number when compared with the
    // unsigned size.
    const quint64 size = bytes / 1048576;
    return m_freeSpace >= minimumDromoFreeSpace && size <= m_freeSpace - minimumDromoFreeSpace;
}

QString KRConfirmationPanelController::leftOutText(quint64 excludedBytes, quint64 hiddenFiles, quint64 hiddenFolders,
                                                   quint64 problemFiles, quint64 emptyFolders) const
{
    // An empty answer tells updateDataForFolder that there is nothing to show.
    if (excludedBytes == 0 && hiddenFiles == 0 && hiddenFolders == 0 && problemFiles == 0 && emptyFolders == 0)
        return {};
    const QString andText = tr("KRCPCAndFormatter");
    QString text = filled(tr("KRCPCExcludingSizeFromFormatter"), sizeText(excludedBytes));
    if (hiddenFiles > 0)
        text += countPiece(tr("KRCPCHiddenFilesFormatter"), hiddenFiles);
    // Each joint looks ahead to the next figure to choose between a comma and the "and" text. With
    // 2 hidden files, 1 hidden folder, 4 problem files and 3 empty folders, the first two joints
    // are commas and the last is the "and".
    if (hiddenFolders > 0) {
        if (hiddenFiles > 0)
            text += problemFiles > 0 ? QStringLiteral(", ") : andText;
        text += countPiece(tr("KRCPCHiddenFoldersFormatter"), hiddenFolders);
    }
    if (problemFiles > 0) {
        if (hiddenFiles > 0 || hiddenFolders > 0)
            text += emptyFolders > 0 ? QStringLiteral(", ") : andText;
        text += countPiece(tr("KRCPCProblemFilesFormatter"), problemFiles);
    }
    if (emptyFolders > 0) {
        if (hiddenFiles > 0 || hiddenFolders > 0 || problemFiles > 0)
            text += andText;
        text += countPiece(tr("KRCPCEmptyFoldersFormatter"), emptyFolders);
    }
    // Commas and blanks at either end go.
    qsizetype start = 0;
    qsizetype end = text.size();
    // With excluded bytes but no counts, the text is the size format alone, and a separator at its
    // end is cut off here.
    const auto trimmed = [](QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(' '); };
    while (start < end && trimmed(text.at(start)))
        ++start;
    while (end > start && trimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void KRConfirmationPanelController::updateDataForFolder(KRConfirmationFolder* folder, bool updateName)
{
    if (!folder)
        return;
    const quint64 size = folder->getFolderSize();
    m_estimatedSize->setText(sizeText(size));
    // Judged anew at each report with the size counted so far: Back Up can be enabled early in a
    // scan and go off once the sum passes the free space. A rescan with more exclusions can bring
    // it back.
    const bool room = hasRoomFor(size);
    m_errorMessage->setVisible(!room);
    m_scanStatus->setVisible(room);
    m_backup->setEnabled(room);
    m_numberOfFiles->setText(QString::number(folder->getNumberOfFiles()));
    const QString path = folder->getFolderPath();
    // A long path is cut at the right to 360 pixels; the tool tip keeps it whole.
    m_folderPathname->setText(m_folderPathname->fontMetrics().elidedText(path, Qt::ElideRight, 360));
    m_folderPathname->setToolTip(path);
    if (updateName)
        m_backupName->setText(folder->getBackupName());
    // An indeterminate bar runs until the scan has ended, also while its thread is still
    // starting; a full one stands still and shows the final figures.
    const bool scanning = folder->getScanStatus() != KRConfirmationFolder::Finished;
    m_scanStatus->setRange(0, scanning ? 0 : 1);
    m_scanStatus->setValue(scanning ? 0 : 1);
    const QString leftOut = leftOutText(folder->getExcludedSize(), folder->getHiddenFiles(), folder->getHiddenFolders(),
                                        folder->getProblemFiles(), folder->getEmptyFolders());
    if (leftOut.isEmpty())
        return;
    m_notIncludingFiles->setText(leftOut);
    m_notIncluding->show();
    m_notIncludingFiles->show();
}

void KRConfirmationPanelController::controlTextDidChange(const QString& text)
{
    // The record follows every edit, so the name is already in it when Back Up is pressed.
    if (m_confirmationFolder)
        m_confirmationFolder->setBackupName(text);
}

bool KRConfirmationPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_backupName && event->type() == QEvent::KeyPress)
        m_lastTyped = static_cast<QKeyEvent*>(event)->text();
    // The key is noted and not consumed, so the field still receives it.
    return QObject::eventFilter(watched, event);
}

// The field refused a keystroke: a "/" (an excluded character) brings the tool tip; the
// other refusals (too long, a line break) only beep.
void KRConfirmationPanelController::nameWasRefused()
{
    // Rebuilds the text the refused key would have made: "/" typed at position 1 of "abc" gives
    // "a/bc", and a selection is replaced first. If that text is also too long, the length counts
    // as the reason and no tool tip appears.
    QString wouldBe = m_backupName->text();
    const int at = m_backupName->hasSelectedText() ? m_backupName->selectionStart() : m_backupName->cursorPosition();
    if (m_backupName->hasSelectedText())
        wouldBe.remove(at, m_backupName->selectedText().size());
    wouldBe.insert(at, m_lastTyped);
    if (wouldBe.size() <= kMaxBackupNameLength && m_lastTyped.contains(QLatin1Char('/')))
        m_toolTipController->show();
}

void KRConfirmationPanelController::onExcludeFolders()
{
    if (!m_exclusionPanelController || !m_confirmationFolder)
        return;
    // Read before the sheet runs, because the editor holds the user's new list afterwards.
    const QStringList before = m_exclusionPanelController->excludedRelpaths();
    if (m_exclusionPanelController->runSheetModalForWindow(m_window) != 1)
        return;
    const QStringList after = m_exclusionPanelController->excludedRelpaths();
    // getMonitoredFolder hands out a copy, so the changed record has to be set back.
    KRMonitoredFolder record = m_confirmationFolder->getMonitoredFolder();
    record.setExcludedFolders(KRExclusionEditing::excludedRelpathsArrayToDictionaryArray(after));
    m_confirmationFolder->setMonitoredFolder(record);
    // Compared both ways and without regard to order: from a, b to b, a nothing is rescanned,
    // while from a to a, b the item b is left over and the scan starts over.
    if (itemsFromStringArray(after, before).isEmpty() && itemsFromStringArray(before, after).isEmpty())
        return;
    m_excludedRelpaths = after;
    showExcludedFoldersCount();
    // The list goes in before the request, so that the new pass reads it. For a running scan the
    // request also comes before the abort: the stopped pass then finds it and starts again instead
    // of finishing.
    m_confirmationFolder->setExcludedRelpaths(after);
    m_confirmationFolder->setRescanReqested();
    m_confirmationFolder->abort();
}

QStringList KRConfirmationPanelController::itemsFromStringArray(const QStringList& items, const QStringList& notIn)
{
    QStringList left;
    // Keeps the order and the duplicates of the first list; empty when all of its items are in the
    // second.
    for (const QString& item : items)
        if (!notIn.contains(item))
            left.append(item);
    return left;
}

void KRConfirmationPanelController::closePanel()
{
    // Set before anything else, so that a cancel arriving during the closing returns at once.
    m_closed = true;
    // Asks the scan to stop without waiting for it. The scan object stays, and with it the record
    // and its name.
    if (m_confirmationFolder)
        m_confirmationFolder->abort();
    if (m_updateObservation)
        NotificationCenter::defaultCenter()->removeObserver(m_updateObservation);
    // Zero marks the observation as removed, so the destructor does not remove it again.
    m_updateObservation = 0;
    m_serviceEvents.reset();
    m_toolTipController->stop();
    m_window->hide();
}

void KRConfirmationPanelController::onBackup()
{
    // The panel stays open and the scan goes on, so the user can enter a name and try again.
    if (m_backupName->text().isEmpty()) {
        RunAlertPanelWithParentWindow(tr("KRCPCConfirmBackupCreation"), tr("KRCPCEmptyBackupName"), tr("KROk"),
                                      QString(), QString(), ImageFactory::getInstance()->genieImage(), m_window);
        return;
    }
    closePanel();
    // Nothing of this object is used after the manager has been told; keep this call last.
    KRConfirmationPanelManager::confirmationPanelManager()->controllerIsRequestingBackup(this);
}

void KRConfirmationPanelController::onCancel()
{
    // Cancel, Escape, the end of the session and a lost service all lead here, and more than one
    // can come for the same panel; the manager hears of the first.
    if (m_closed)
        return;
    closePanel();
    KRConfirmationPanelManager::confirmationPanelManager()->controllerIsRequestingCancel(this);
}

void KRConfirmationPanelController::setApplianceInfo(const ApplianceInfo& info)
{
    // The same figure that buildWindow takes from the cache, so hasRoomFor judges both in one
    // unit.
    setFreeSpace(qint64(info.getDiskFree()));
}

void KRConfirmationPanelController::sessionEnded()
{
    // Without a session the panel closes just as if the user had cancelled.
    onCancel();
}

void KRConfirmationPanelController::connectionToServiceDidDie(const NotificationCenter::Notification&)
{
    onCancel();
}
