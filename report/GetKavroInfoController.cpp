/*
 * Shows a small window while a support report is generated and tells the user how it ended.
 * awakeFromNib() shows the window and starts the generator, whose finished signal leads to
 * reportGenerated(); that sets the status text and enables Done. Until then the window refuses to
 * close. Both the Done button and closing the window end in onClose(), which only emits
 * closeRequested and leaves the rest to its receiver.
 */
#include "report/GetKavroInfoController.h"

#include "core/util/KRComputerUtils.h"
#include "report/KRReportGenerator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Room in a title bar for a window manager's icon and its three buttons, with their margins.
constexpr int kTitleBarControlsWidth = 160;

}

// The window refuses to close while the report is written.
class GetKavroInfoController::Window : public QWidget {
public:
    explicit Window(const GetKavroInfoController* owner) : m_owner(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!m_owner->isReportDone()) {
            event->ignore();
            return;
        }
        event->accept();
        // Queued so that onClose() runs after this event handler has returned, and a receiver of
        // closeRequested may then dispose of the window. The call goes by name, so renaming the
        // slot would break it without a compile error.
        QMetaObject::invokeMethod(const_cast<GetKavroInfoController*>(m_owner), "onClose", Qt::QueuedConnection);
    }

private:
    const GetKavroInfoController* m_owner;
};

// Null sources select the generator's own default constructor; otherwise the shared pointer is
// handed on to it.
GetKavroInfoController::GetKavroInfoController(std::shared_ptr<const SystemSources> sources, QObject* parent)
    : QObject(parent), m_window(std::make_unique<Window>(this)),
      m_reportGenerator(sources ? std::make_unique<KRReportGenerator>(std::move(sources))
                                : std::make_unique<KRReportGenerator>())
{
    m_window->setWindowTitle(tr("GetKavroInfo"));
    m_window->setAccessibleName(tr("GetKavroInfo"));
    // The layout and the widgets added to it become children of the window, which deletes them;
    // the raw pointers kept as members own nothing.
    auto* layout = new QVBoxLayout(m_window.get());
    m_status = new QLabel(tr("Writing the support report to KavroReport.txt.zip on your desktop..."));
    m_status->setAccessibleName(tr("Report status"));
    layout->addWidget(m_status);
    m_progressBar = new QProgressBar;
    // An empty range makes Qt show a busy indicator, since the report has no measurable progress.
    m_progressBar->setRange(0, 0);
    m_progressBar->setAccessibleName(tr("Report progress"));
    layout->addWidget(m_progressBar);
    auto* buttons = new QHBoxLayout;
    auto* about = new QPushButton(tr("About"));
    about->setAccessibleName(tr("About"));
    buttons->addWidget(about);
    buttons->addStretch();
    m_doneButton = new QPushButton(tr("Done"));
    m_doneButton->setAccessibleName(tr("Done"));
    buttons->addWidget(m_doneButton);
    layout->addLayout(buttons);

    connect(m_doneButton, &QPushButton::clicked, this, &GetKavroInfoController::onClose);
    connect(about, &QPushButton::clicked, this, &GetKavroInfoController::orderFrontStandardAboutPanel);
    // Queued because the slot waits for the generator: called directly from the emit, it could
    // wait for the very work that is still emitting.
    connect(m_reportGenerator.get(), &KRReportGenerator::reportGenerated, this, &GetKavroInfoController::reportGenerated,
            Qt::QueuedConnection);
}

GetKavroInfoController::~GetKavroInfoController() = default;

QWidget* GetKavroInfoController::window() const
{
    return m_window.get();
}

void GetKavroInfoController::awakeFromNib()
{
    // Disabled before the window appears, so Done cannot be pressed until reportGenerated()
    // enables it.
    m_doneButton->setEnabled(false);
    m_progressBar->show();
    // The size must be settled before centring. On a 1920x1080 area at the origin the centre is
    // (959, 539); a 400x200 window has its own centre at (199, 99), so it moves to (760, 440).
    m_window->adjustSize();
    if (const QScreen* screen = m_window->screen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    onGenerateReport();
}

void GetKavroInfoController::onGenerateReport()
{
    m_progressBar->setRange(0, 0);
    m_reportGenerator->generate();
}

void GetKavroInfoController::reportGenerated()
{
    // The generator must have ended before its outcome is read below.
    m_reportGenerator->wait();
    m_reportDone = true;
    // A real range with its value at the maximum turns the busy indicator into a full bar.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(1);
    // A report that could not be archived stays as text; the window says which it is.
    const KRReportGenerator::Outcome outcome = m_reportGenerator->getOutcome();
    if (outcome == KRReportGenerator::Outcome::Archived)
        m_status->setText(tr("The support report is on your desktop as KavroReport.txt.zip."));
    else if (outcome == KRReportGenerator::Outcome::TextOnly)
        m_status->setText(tr("The report could not be archived; it is on your desktop as KavroReport.txt."));
    else
        m_status->setText(tr("The support report could not be written to your desktop."));
    // Enabled whatever the outcome, so a failed report does not keep the user in the window.
    m_doneButton->setEnabled(true);
}

void GetKavroInfoController::onClose()
{
    emit closeRequested();
}

std::unique_ptr<QMessageBox> GetKavroInfoController::aboutBox() const
{
    // The caller owns the box, but the window is also its parent, so the box has to go before the
    // window does.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, tr("About GetKavroInfo"),
                                             tr("GetKavroInfo %1").arg(KRComputerUtils::getSoftwareVersion()),
                                             QMessageBox::Ok, m_window.get());
    box->setInformativeText(tr("Writes a report about Kavro on this computer to your desktop, for support."));
    // A title bar holds the window manager's icon and buttons beside the title: the box is
    // made wide enough for both, or the title is cut short.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    // Measured in bold as an allowance for title bars that use a heavier font. A title 150 pixels
    // wide asks for 310.
    const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kTitleBarControlsWidth;
    // A spacer without height in a new row across all columns widens the box through its layout,
    // because QMessageBox works out its own size and would not keep a resize. With another kind of
    // layout nothing is added.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

void GetKavroInfoController::orderFrontStandardAboutPanel()
{
    // The box lives until exec() returns. Its event loop still delivers queued calls, so a report
    // that finishes meanwhile updates the window behind it.
    aboutBox()->exec();
}
