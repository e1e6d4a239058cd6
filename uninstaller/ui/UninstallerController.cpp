/*
 * Builds the uninstaller's window in code, runs UninstallerProcess on a std::thread and carries
 * its reports back to the window's thread. The constructor creates the widgets for every phase at
 * once, and later phases only show or hide them. onUninstall starts the worker, whose step,
 * progress and end reports pass through postToWindow as queued calls, so widgets are touched only
 * on the window's thread. A joinable m_worker means that a run is on, and it stays so until
 * uninstallEnded joins it. eventFilter uses that state, m_quitting and the OK button's visibility
 * to decide what closing the window does.
 */
#include "uninstaller/ui/UninstallerController.h"

#include "core/util/KRException.h"
#include "installer/KRInstallerChecks.h"
#include "installer/ui/KRAlertPanel.h"
#include "installer/ui/KRStepIcons.h"
#include "platform/Paths.h"
#include "platform/SanitizerHooks.h"
#include "privileged/RootCommand.h"
#include "uninstaller/UninstallerProcess.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Kavro Uninstaller");

QString text(const char* key, const QStringList& arguments = {})
{
    return RootCommand::localizedText(key, arguments);
}

// The steps' titles, in the sequence's order.
const char* const kStepKeys[UninstallerProcess::kStepCount] = {
    "KRUninstallStepServices", "KRUninstallStepHistory", "KRUninstallStepPrograms",
    "KRUninstallStepSystemFiles", "KRUninstallStepLinks", "KRUninstallStepRecord",
};

// The label has no parent here; adding it to the window's layout makes the window its owner.
QLabel* wrappedLabel(const QString& content)
{
    auto* label = new QLabel(content);
    label->setWordWrap(true);
    return label;
}

}

UninstallerController::UninstallerController(QObject* parent) : QObject(parent)
{
    // The controller is no QWidget and so cannot be the window's parent, which is why the
    // destructor deletes the window itself.
    m_window = new QWidget();
    m_window->setWindowTitle(kTitle);
    m_window->setObjectName(QStringLiteral("UninstallerWindow"));
    m_window->resize(600, 420);
    m_window->setMinimumSize(600, 200);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    // Close events reach eventFilter this way, without a QWidget subclass.
    m_window->installEventFilter(this);

    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(new QLabel(QStringLiteral("<h2>Kavro Uninstaller</h2>")));
    for (const QString& line :
         {QStringLiteral("The Kavro programs, the backup services and the status item will be removed from this computer."),
          QStringLiteral("The links to Kavro and its desktop entry go too."),
          QStringLiteral("The settings of your backed-up folders are kept for a later installation."),
          QStringLiteral("Your files and their backups on the appliance are not touched.")}) {
        QLabel* label = wrappedLabel(line);
        m_texts << label;
        layout->addWidget(label);
    }
    // This list only displays progress, so it takes neither focus nor selection.
    m_steps = new QListWidget();
    m_steps->setAccessibleName(QStringLiteral("Uninstall steps"));
    m_steps->setFrameShape(QFrame::NoFrame);
    m_steps->setFocusPolicy(Qt::NoFocus);
    m_steps->setSelectionMode(QAbstractItemView::NoSelection);
    // One row is added per step in kStepKeys' order, because showStep compares row numbers
    // directly with step numbers.
    for (const char* key : kStepKeys)
        m_steps->addItem(new QListWidgetItem(KRStepIcons::empty(), text(key)));
    m_steps->setVisible(false);
    // Both lists get stretch 1. A hidden widget takes no room in a layout, so whichever list is
    // showing fills the space.
    layout->addWidget(m_steps, 1);
    m_result = wrappedLabel(QString());
    m_result->setAccessibleName(QStringLiteral("Uninstall result"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setVisible(false);
    layout->addWidget(m_result);
    m_textProblemPaths = wrappedLabel(QStringLiteral("These files and folders could not be removed:"));
    m_textProblemPaths->setVisible(false);
    layout->addWidget(m_textProblemPaths);
    m_fileList = new QListWidget();
    m_fileList->setAccessibleName(QStringLiteral("Path"));
    m_fileList->setVisible(false);
    layout->addWidget(m_fileList, 1);
    m_progress = new QProgressBar();
    // The worker reports a fraction, which is scaled to this maximum: 0.25 becomes 250. A thousand
    // units let the bar move in finer steps than whole percents.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setAccessibleName(QStringLiteral("Uninstall progress"));
    layout->addWidget(m_progress);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_uninstallButton = new QPushButton(QStringLiteral("Uninstall"));
    m_okButton = new QPushButton(QStringLiteral("OK"));
    // The accessible name repeats the caption, and the window's tests find the buttons by it.
    for (QPushButton* button : {m_cancelButton, m_uninstallButton, m_okButton}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    m_uninstallButton->setDefault(true);
    m_okButton->setVisible(false);
    layout->addLayout(buttons);
    connect(m_uninstallButton, &QPushButton::clicked, this, &UninstallerController::onUninstall);
    connect(m_cancelButton, &QPushButton::clicked, this, &UninstallerController::onCancel);
    connect(m_okButton, &QPushButton::clicked, this, &UninstallerController::quit);
}

UninstallerController::~UninstallerController()
{
    // The worker uses this object through its captured pointer, so it has to end before any member
    // goes; destroying a std::thread that is still joinable would also end the program.
    // Destruction during a run therefore blocks until the sequence is over. Tasks still queued by
    // then are dropped by Qt together with their receiver.
    if (m_worker.joinable())
        m_worker.join();
    // The layout's widgets are children of the window and are deleted with it.
    delete m_window;
}

void UninstallerController::onUninstall()
{
    // Assigning to m_worker while it is joinable would terminate the program, so a second call
    // during a run does nothing.
    if (isRunning())
        return;
    // Without pkexec nothing could be removed: said at once, and nothing starts.
    const QString missing = KRInstallerChecks::missingLauncher(::geteuid() == 0);
    if (!missing.isEmpty()) {
        RunAlertPanel(kTitle, missing, QStringLiteral("Ok"));
        return;
    }
    // Nothing the user could click stays live while the sequence runs.
    m_uninstallButton->setVisible(false);
    m_cancelButton->setVisible(false);
    for (QLabel* label : m_texts)
        label->setVisible(false);
    m_steps->setVisible(true);
    m_progress->setValue(0);
    // From here on the lambda runs off the window's thread. It touches no widget itself and wraps
    // every such access in postToWindow.
    m_worker = std::thread([this] {
        QStringList problems;
        bool failed = false;
        QString reason;
        // An exception leaving a thread's function ends the program, so a KRException is turned
        // into a flag and a reason that can be handed over as plain values.
        try {
            UninstallerProcess process;
            process.setStepObserver([this](UninstallerProcess::Step step) { postToWindow([this, step] { showStep(step); }); });
            process.runUninstall([this](double fraction) {
                postToWindow([this, fraction] { m_progress->setValue(int(fraction * m_progress->maximum())); });
            });
            // Reached only when runUninstall returned normally; after an exception the list stays
            // empty and uninstallEnded does not use it.
            problems = process.getProblemPaths();
        } catch (const KRException& exception) {
            failed = true;
            reason = exception.reason();
        }
        // Posted last, so it arrives after every step and progress report. The results are
        // captured by copy because this thread's locals are gone by the time the task runs.
        postToWindow([this, problems, failed, reason] { uninstallEnded(problems, failed, reason); });
    });
}

void UninstallerController::postToWindow(std::function<void()> task)
{
    // Qt's queue hands the task over where the thread sanitizer cannot see it: the hand-off
    // is marked for it, and what Qt does with the task meanwhile is not tracked.
    SanitizerHooks::release(this);
    SanitizerHooks::UntrackedScope untracked;
    // With this object as context, the queued call runs in the event loop of the thread the object
    // lives in, and is discarded if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            SanitizerHooks::acquire(this);
            task();
        },
        Qt::QueuedConnection);
}

// Rows before the step get a checkmark, the step's own row turns bold and later rows turn grey.
// For step 2, rows 0 and 1 are checked, row 2 is bold and rows 3 to 5 are grey. Every row is set
// anew each time, so the previous bold row is reset too.
void UninstallerController::showStep(int step)
{
    m_currentStep = step;
    for (int row = 0; row < m_steps->count(); ++row) {
        QListWidgetItem* item = m_steps->item(row);
        item->setIcon(row < step ? KRStepIcons::checkmark() : KRStepIcons::empty());
        item->setForeground(row > step ? QColor(Qt::darkGray) : QColor(Qt::black));
        QFont font = item->font();
        font.setBold(row == step);
        item->setFont(font);
    }
    // Emitted after the rows and m_currentStep are updated, so a directly connected slot sees the
    // new state.
    emit stepShown(step);
}

QString UninstallerController::resultText() const
{
    return m_result->text();
}

void UninstallerController::uninstallEnded(const QStringList& problems, bool failed, const QString& reason)
{
    // Posting this call was the worker's last act, so the join hardly waits. It also makes
    // isRunning() false, without which the window would go on refusing to close.
    m_worker.join();
    m_currentStep = -1;
    if (failed) {
        // Nothing was removed: the reason is said and the uninstaller ends.
        if (!reason.isEmpty())
            RunAlertPanel(kTitle, reason, QStringLiteral("Ok"));
        emit finished();
        quit();
        return;
    }
    m_problemPaths = problems;
    m_steps->setVisible(false);
    m_progress->setVisible(false);
    const QString kept = Paths::location(Paths::ProductSupportFolder);
    const QString logs = Paths::location(Paths::DaemonLogFolder);
    // The four-argument arg() fills all places in one pass, so a percent sign followed by a digit
    // inside a path or text is not taken for another place marker.
    m_result->setText(QStringLiteral("<p><b>%1</b></p><p>%2</p><p>%3</p><p>%4</p>")
                          .arg(text(problems.isEmpty() ? "KRUninstallDone" : "KRUninstallDoneWithProblems"),
                               text("KRUninstallRemovedFormat", {Paths::location(Paths::ProgramsFolder)}),
                               text("KRUninstallKeptFormat", {kept, logs}),
                               text("KRUninstallRemoveKeptFormat", {kept, logs})));
    m_result->setVisible(true);
    if (!problems.isEmpty()) {
        m_fileList->clear();
        m_fileList->addItems(problems);
        m_fileList->setVisible(true);
        m_textProblemPaths->setVisible(true);
    }
    // From here the OK button is no longer hidden, which eventFilter reads as the sign that the
    // outcome shows and no question is needed.
    m_okButton->setVisible(true);
    m_okButton->setDefault(true);
    emit finished();
}

void UninstallerController::onCancel()
{
    quit();
}

void UninstallerController::quit()
{
    // Set before the signal, so that a slot which closes the window in response gets past
    // eventFilter without a question.
    m_quitting = true;
    emit quitRequested();
}

bool UninstallerController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_quitting) {
        // A half-done removal is worse than a wait: the window stays until the run ends.
        if (isRunning()) {
            // Ignoring the event keeps the window open, and returning true keeps the window's own
            // handler from seeing it.
            event->ignore();
            return true;
        }
        // Once the outcome shows there is nothing left to lose.
        if (!m_okButton->isHidden() ||
            RunAlertPanel(kTitle, QStringLiteral("Quit Uninstaller?"), QStringLiteral("No"), QStringLiteral("Yes")) == 0)
            quit();
        else
            event->ignore();
        // A close event starts out accepted, so after quit() the window closes, while the ignored
        // one leaves it open. Answer 0 from the panel is the one that quits.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
