/*
 * Shows one of three program logs in a window and follows the chosen file as it grows.
 * KRLogFollower hands bytes to logFileUpdated, which collects whole lines in m_bufferedText; once
 * a second updateTextViewTimer moves them into the text view. m_loggedApplicationIndex ties
 * choosing, opening and closing together: at None no log is followed, and choosing the current log
 * again does nothing. m_startOffset holds where the reading of each log begins, set in the
 * constructor and moved by clearing.
 */
#include "client/shell/KRViewLogController.h"

#include "client/controls/KRWindowPlacement.h"
#include "client/shell/KRApplication.h"
#include "client/shell/KRLogFollower.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Clock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QAction>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

KR_DEFINE_LOGGER("KRViewLogController")

namespace {

constexpr int kEntriesShownAtStart = 100;
// Logs are searched backwards in steps of this many bytes, so finding the last entries of a large
// file need not load all of it.
constexpr qint64 kChunkSize = 20480;
// An entry is known by a newline and a level name padded to five characters. Lines without a
// marker, such as the further lines of a long message, are not counted, nor is an entry at the
// very start of the file, which has no newline before it.
const QByteArray kEntryMarkers[] = {"\nDEBUG -", "\n INFO -", "\n WARN -", "\nERROR -", "\nFATAL -"};

// Opens the file; a missing one is tried three times, 0.5 s apart. A refusal is final:
// waiting does not give the user the right to read it.
bool openForStartPosition(QFile& file)
{
    for (int attempt = 1;; ++attempt) {
        if (file.open(QIODevice::ReadOnly))
            return true;
        struct stat info {};
        const bool missing = ::stat(QFile::encodeName(file.fileName()).constData(), &info) != 0 && errno == ENOENT;
        if (!missing && ::access(QFile::encodeName(file.fileName()).constData(), R_OK) != 0 && errno == EACCES) {
            // The daemons' logs are for root and the adm group: the viewer tells the user so.
            KR_LOG_DEBUG(QStringLiteral("This user may not read the log file %1.").arg(file.fileName()));
            return false;
        }
        if (attempt == 3 || !missing) {
            KR_LOG_ERROR(QStringLiteral("Cannot read log file to set tail start offset: %1.").arg(file.fileName()));
            return false;
        }
        // This blocks the calling thread: a file that stays missing costs one second before the
        // caller gets false.
        QThread::msleep(500);
    }
}

// Where each entry marker of the chunk begins (at its newline), in order.
QList<qint64> markersIn(const QByteArray& chunk)
{
    QList<qint64> found;
    for (const QByteArray& marker : kEntryMarkers)
        for (qsizetype at = chunk.indexOf(marker); at >= 0; at = chunk.indexOf(marker, at + marker.size()))
            found << at;
    // The positions are found marker by marker and so come grouped by level; setStartOffsetForFile
    // picks one by index and needs them in file order.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

KRViewLogController* KRViewLogController::controller(QObject* parent)
{
    return new KRViewLogController(parent);
}

KRViewLogController::KRViewLogController(QObject* parent)
    : QObject(parent),
      m_serviceLogFilePath(KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroService")) + QStringLiteral("/KavroService.log")),
      m_monitorLogFilePath(KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroMonitor")) + QStringLiteral("/KavroMonitor.log")),
      m_clientLogFilePath(KRLoggerCfg::loggingFolderFor(QStringLiteral("Kavro")) + QStringLiteral("/Kavro.log"))
{
    buildWindow();
    // The start positions are taken here and not when the window opens, so entries written in
    // between are shown too.
    m_startOffset = {setStartOffsetForFile(m_serviceLogFilePath, kEntriesShownAtStart),
                     setStartOffsetForFile(m_monitorLogFilePath, kEntriesShownAtStart),
                     setStartOffsetForFile(m_clientLogFilePath, kEntriesShownAtStart)};
}

KRViewLogController::~KRViewLogController()
{
    // The follower and the timer stop before the widgets they feed are deleted.
    destroy();
    delete m_window;
}

void KRViewLogController::buildWindow()
{
    m_window = new QWidget;
    m_window->setWindowTitle(tr("Logs"));
    m_window->setAccessibleName(tr("Logs"));
    m_window->installEventFilter(this);

    auto* programs = new QHBoxLayout;
    m_loggedApplicationMatrix = new QButtonGroup(this);
    const QString names[] = {tr("KavroService"), tr("KavroMonitor"), tr("Kavro")};
    for (int row = 0; row < 3; ++row) {
        auto* button = new QRadioButton(names[row]);
        button->setAccessibleName(names[row]);
        m_loggedApplicationMatrix->addButton(button, row);
        programs->addWidget(button);
    }
    m_loggedApplicationMatrix->button(Service)->setChecked(true);
    // idClicked reports the user's clicks alone, so the setChecked in changeLoggedApplication does
    // not lead back here.
    connect(m_loggedApplicationMatrix, &QButtonGroup::idClicked, this, [this](int row) {
        if (row == Service)
            onKavroServiceLog();
        else if (row == Monitor)
            onKavroMonitorLog();
        else
            onKavroClientLog();
    });
    programs->addStretch();

    auto* levelLabel = new QLabel(tr("Log level:"));
    m_logLevelSlider = new QSlider(Qt::Horizontal);
    // Steps over the level numbers 10 (debug) to 50 (fatal).
    m_logLevelSlider->setRange(1, 5);
    m_logLevelSlider->setPageStep(1);
    m_logLevelSlider->setTickPosition(QSlider::TicksBelow);
    m_logLevelSlider->setTickInterval(1);
    m_logLevelSlider->setAccessibleName(tr("Log level"));
    m_logLevelSlider->setToolTip(tr("Debug, info, warning, error, fatal"));
    levelLabel->setBuddy(m_logLevelSlider);
    connect(m_logLevelSlider, &QSlider::valueChanged, this, &KRViewLogController::onLogLevel);
    programs->addWidget(levelLabel);
    programs->addWidget(m_logLevelSlider);

    m_accessProblemField = new QLabel;
    m_accessProblemField->setWordWrap(true);
    m_accessProblemField->setAccessibleName(tr("Log access"));
    m_accessProblemField->hide();

    m_textView = new QTextEdit;
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QTextEdit::NoWrap);
    m_textView->setAccessibleName(tr("Log text"));
    QFont font(QStringLiteral("Helvetica"), 12);
    m_textView->document()->setDefaultFont(font);

    auto* bottom = new QHBoxLayout;
    m_autoscrollButton = new QCheckBox(tr("Scroll to the end"));
    m_autoscrollButton->setAccessibleName(tr("Scroll to the end"));
    m_clearButton = new QPushButton(tr("Clear"));
    m_clearButton->setAccessibleName(tr("Clear"));
    connect(m_clearButton, &QPushButton::clicked, this, &KRViewLogController::onClearTextView);
    bottom->addWidget(m_autoscrollButton);
    bottom->addStretch();
    bottom->addWidget(m_clearButton);

    auto* layout = new QVBoxLayout(m_window);
    layout->addLayout(programs);
    layout->addWidget(m_accessProblemField);
    layout->addWidget(m_textView, 1);
    layout->addLayout(bottom);
    m_window->resize(720, 480);

    // Find belongs to the log window: offered only while it is the active window.
    m_findMenuItem = new QAction(tr("KRFind"), m_window);
    m_findMenuItem->setShortcut(QKeySequence::Find);
    m_findMenuItem->setShortcutContext(Qt::WindowShortcut);
    connect(m_findMenuItem, &QAction::triggered, this, &KRViewLogController::findInLog);
    m_window->addAction(m_findMenuItem);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this,
                &KRViewLogController::applicationDidChangeScreenParameters);
}

void KRViewLogController::findInLog()
{
    bool ok = false;
    const QString wanted = QInputDialog::getText(m_window, tr("KRFind"), tr("KRFindText"), QLineEdit::Normal,
                                                 m_textView->textCursor().selectedText(), &ok);
    if (!ok || wanted.isEmpty())
        return;
    // The search goes on from the cursor, so asking for the same text again finds its next place.
    // If the text is nowhere, the cursor is left at the top.
    if (!m_textView->find(wanted)) {
        // From the top again.
        m_textView->moveCursor(QTextCursor::Start);
        m_textView->find(wanted);
    }
}

// The frame's coordinates count from the top left corner of the visible area. A side longer than
// the area is cut to it, and a frame past the left or right edge is centred across: 720 wide at x
// 700 in an area 1280 wide would end at 1420, so it moves to (1280 - 720) / 2 = 280.
QRect KRViewLogController::frameForVisibleArea(const QRect& frame, const QSize& visibleArea, bool* changed)
{
    const int W = visibleArea.width(), H = visibleArea.height();
    QRect fitted = frame;
    bool moved = false;
    if (fitted.width() > W) {
        fitted.setWidth(W);
        moved = true;
    }
    if (fitted.height() > H) {
        fitted.setHeight(H);
        moved = true;
    }
    if (fitted.x() < 0 || fitted.x() + fitted.width() > W) {
        fitted.moveLeft(qMax(0, (W - fitted.width()) / 2));
        moved = true;
    }
    if (fitted.y() < 0) {
        fitted.moveTop(qMax(0, (H - fitted.height()) / 2));
        moved = true;
    }
    if (changed)
        *changed = moved;
    return fitted;
}

void KRViewLogController::applicationDidChangeScreenParameters()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_window)
        return;
    const QRect area = screen->availableGeometry();
    bool changed = false;
    // The available area need not begin at 0,0, so the geometry is shifted to the area's origin
    // here and back below. A window that needs no change is not touched.
    const QRect frame = frameForVisibleArea(m_window->geometry().translated(-area.topLeft()), area.size(), &changed);
    if (changed) {
        m_window->setGeometry(frame.translated(area.topLeft()));
        m_window->update();
    }
}

// Gives a one-based byte position: 1 is the first byte, size + 1 is just past the end, and 0 means
// the file could not be opened. Markers are counted backwards, chunk by chunk, until there are
// enough or the start is reached. Asked for 0 entries, it reads nothing and gives size + 1, which
// onClearTextView relies on.
quint64 KRViewLogController::setStartOffsetForFile(const QString& path, int lineNrFromTheEnd)
{
    QFile file(path);
    if (!openForStartPosition(file))
        return 0;
    qint64 pos = file.size();
    qint64 count = 0;
    for (;;) {
        if (pos == 0)
            return 1;
        if (count >= lineNrFromTheEnd)
            return quint64(pos) + 1;
        const qint64 chunkSize = qMin(pos, kChunkSize);
        pos -= chunkSize;
        if (!file.seek(pos))
            return 1;
        const QByteArray chunk = file.read(chunkSize);
        // Markers are plain ASCII, so the bytes are counted as they are: a chunk cut
        // inside a character still counts its entries.
        const QList<qint64> markers = markersIn(chunk);
        count += markers.size();
        // Asked for 100, with 70 counted before and 50 in this chunk, count is 120. The first 20
        // markers are surplus, so markers.at(20) begins the 100th entry from the end. The index
        // stays in range because the count before this chunk was below the number asked for.
        if (count > lineNrFromTheEnd) {
            // The n-th entry from the end begins right after the newline of the marker that
            // follows the surplus ones.
            pos += markers.at(count - lineNrFromTheEnd) + 1;
            return quint64(pos) + 1;
        }
    }
}

// An empty result means there is nothing to explain: the file can be read, or it fails for
// something other than missing rights, such as not existing yet.
QString KRViewLogController::unreadableReason(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    if (::access(file.constData(), R_OK) == 0)
        return {};
    if (errno != EACCES)
        return {};
    // The first of the file and its folders that the user may look at names the group
    // that may read on: the daemons' logs are root:adm, in a root:adm folder.
    struct stat info {};
    QString at = path;
    // In a folder the user may not enter, stat fails on the file as well, so the climb stops at
    // that folder and names its group. The root is its own parent, which ends the loop.
    while (::stat(QFile::encodeName(at).constData(), &info) != 0) {
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            return tr("You may not read %1.").arg(path);
        at = up;
    }
    QString group = QString::number(info.st_gid);
    if (const struct group* entry = ::getgrgid(info.st_gid))
        group = QString::fromLocal8Bit(entry->gr_name);
    // Both values go in with one arg call, so a %2 within the path would not be replaced by the
    // group.
    return tr("You may not read %1: only root and the members of the group \"%2\" may. Ask an administrator to add you "
              "to the group \"%2\", then log in again.")
        .arg(path, group);
}

void KRViewLogController::show()
{
    KRServiceFailure::guard([&] {
        // A window already visible is just brought to the front; its reading and timer are not
        // started again.
        if (!m_window->isVisible()) {
            m_autoscrollButton->setChecked(true);
            // A log chosen before the window opened keeps what was already read of it.
            if (m_loggedApplicationIndex == None)
                m_bufferedText.clear();
            // The radio buttons keep the last choice while the index is None, so a reopened window
            // returns to the same log.
            for (int row = 0; row < 3; ++row)
                if (m_loggedApplicationMatrix->button(row)->isChecked())
                    changeLoggedApplication(row);
            m_textUpdaterTimer = std::make_unique<ClockTimer>([this] { updateTextViewTimer(); });
            m_textUpdaterTimer->start(1.0, true);
            KRWindowPlacement::centerOver(m_window, KRApplication::getInstance()->mainWindow());
        }
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    });
}

void KRViewLogController::onKavroServiceLog()
{
    chooseLoggedApplication(Service);
}

void KRViewLogController::onKavroMonitorLog()
{
    chooseLoggedApplication(Monitor);
}

void KRViewLogController::onKavroClientLog()
{
    chooseLoggedApplication(Client);
}

void KRViewLogController::chooseLoggedApplication(int index)
{
    if (m_loggedApplicationIndex == index)
        return;
    m_bufferedText.clear();
    clearTextView();
    changeLoggedApplication(index);
}

// Brings the index, path, name and radio button into line, then sets the level slider and the
// follower. The index is set before the service is asked, so the failure branch has to put it back
// to None.
void KRViewLogController::changeLoggedApplication(int index)
{
    if (index == m_loggedApplicationIndex || index < Service || index > Client)
        return;
    m_loggedApplicationIndex = index;
    // These arrays, the button rows and m_startOffset share the order service, monitor, client; a
    // change to one must be made in all.
    const QString paths[] = {m_serviceLogFilePath, m_monitorLogFilePath, m_clientLogFilePath};
    const QString names[] = {QStringLiteral("KavroService"), QStringLiteral("KavroMonitor"), QStringLiteral("KavroClient")};
    m_currentLogFile = paths[index];
    m_currentAppName = names[index];
    m_loggedApplicationMatrix->button(index)->setChecked(true);
    const QString accessProblem = unreadableReason(m_currentLogFile);
    showAccessProblem(accessProblem);
    // The client's level comes from the logger in this process, so its log can be followed while
    // the service is down.
    if (index == Client) {
        if (KRLoggerCfg* logger = KRLoggerCfg::getLogger())
            setLevelOnSlider(logger->getLevel());
        installTailForFile(m_currentLogFile, m_startOffset.at(index));
        return;
    }
    KRServiceFailure::guard(
        [&] {
            setLevelOnSlider(ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::getLogLevelForApp,
                                                                         m_currentAppName));
            // A log the user may not read is explained above, not followed.
            if (accessProblem.isEmpty())
                installTailForFile(m_currentLogFile, m_startOffset.at(index));
            else
                uninstallTail();
        },
        [&] {
            // The service is not there: nothing is shown, and the same choice may be made again.
            uninstallTail();
            m_loggedApplicationIndex = None;
        });
}

void KRViewLogController::showAccessProblem(const QString& reason)
{
    m_accessProblemField->setText(reason);
    m_accessProblemField->setVisible(!reason.isEmpty());
}

void KRViewLogController::installTailForFile(const QString& path, quint64 startOffset)
{
    // The earlier follower goes first, so that two files do not feed the same buffer.
    uninstallTail();
    m_logTrackingTask = new KRLogFollower(this);
    connect(m_logTrackingTask, &KRLogFollower::dataRead, this, &KRViewLogController::logFileUpdated);
    if (!m_logTrackingTask->start(path, startOffset))
        KR_LOG_ERROR(QStringLiteral("Cannot follow log file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
}

void KRViewLogController::uninstallTail()
{
    // Half a line of the old log must not end up in front of the next log's first bytes.
    m_lastData.clear();
    delete m_logTrackingTask;
    m_logTrackingTask = nullptr;
}

void KRViewLogController::logFileUpdated(const QByteArray& data)
{
    // With "ab" left over and "c\nde" arriving, "abc\n" is shown and "de" is kept. Without a
    // newline lastNewline is -1, and mid(0) keeps all the bytes.
    const QByteArray bytes = m_lastData + data;
    const qsizetype lastNewline = bytes.lastIndexOf('\n');
    // Only whole lines are shown; the rest waits for the read that completes it.
    m_lastData = bytes.mid(lastNewline + 1);
    if (lastNewline < 0)
        return;
    // Decoding up to a newline keeps UTF-8 characters whole, since no byte of a longer character
    // equals a newline.
    m_bufferedText += QString::fromUtf8(bytes.left(lastNewline + 1));
}

void KRViewLogController::updateTextViewTimer()
{
    if (m_bufferedText.isEmpty())
        return;
    // The text goes in through a cursor of its own, so it does not replace what the user has
    // selected in the view.
    QTextCursor end(m_textView->document());
    end.movePosition(QTextCursor::End);
    end.insertText(m_bufferedText);
    if (m_autoscrollButton->isChecked())
        m_textView->verticalScrollBar()->setValue(m_textView->verticalScrollBar()->maximum());
    m_bufferedText.clear();
}

void KRViewLogController::onClearTextView()
{
    clearTextView();
    m_lastData.clear();
    if (m_loggedApplicationIndex == None)
        return;
    // The end of the file becomes the log's new start, so what was cleared does not return when
    // the log is chosen again. 0 means the file could not be opened, and the old start stays.
    const quint64 offset = setStartOffsetForFile(m_currentLogFile, 0);
    if (offset != 0)
        m_startOffset[m_loggedApplicationIndex] = offset;
}

void KRViewLogController::onLogLevel()
{
    const int level = levelOnSlider();
    // The service sets the levels of its own log and the monitor's, told apart by
    // m_currentAppName; the client's is set on the logger in this process.
    if (m_loggedApplicationIndex == Service || m_loggedApplicationIndex == Monitor) {
        KRServiceFailure::guard(
            [&] {
                ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::setLogLevel, level, m_currentAppName);
            },
            [&] {
                onClearTextView();
            });
    } else if (KRLoggerCfg* logger = KRLoggerCfg::getLogger()) {
        logger->setLevel(level);
    }
}

void KRViewLogController::setLevelOnSlider(int level)
{
    // Without the blocker, showing a level just read would run onLogLevel and send it straight
    // back.
    const QSignalBlocker quiet(m_logLevelSlider);
    // Rounds to the nearest step: 24 gives 2, 25 gives 3. Levels outside the scale go to its ends,
    // so 0 gives 1.
    m_logLevelSlider->setValue(qBound(1, (level + 5) / 10, 5));
}

int KRViewLogController::levelOnSlider() const
{
    return m_logLevelSlider->value() * 10;
}

void KRViewLogController::setTextViewString(const QString& text)
{
    m_textView->setPlainText(text);
}

void KRViewLogController::clearTextView()
{
    setTextViewString(QString());
}

bool KRViewLogController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and then passed on, so the window still closes.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void KRViewLogController::windowWillClose()
{
    clearTextView();
    destroy();
}

// Stops the reading but leaves the window and m_startOffset alone, so after a close show can
// follow the same log again from its start position. With the index at None,
// changeLoggedApplication does not take that log for the current one.
void KRViewLogController::destroy()
{
    m_currentLogFile.clear();
    uninstallTail();
    m_loggedApplicationIndex = None;
    m_bufferedText.clear();
    m_textUpdaterTimer.reset();
}
