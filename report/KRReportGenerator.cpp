/*
 * Writes the support report on a worker thread: the sections go through one CatCommand into a text
 * file on the desktop, which is then packed into a zip. The constructor opens the folder and the
 * output and starts the force-quit timer; generate() starts the thread. SystemInfo and KavroInfo
 * supply the facts, and a KRException from them ends the writing but not the closing and archiving
 * that follow. The timer's flag and the outcome are atomic because the worker and the owning
 * thread both touch them.
 */
#include "report/KRReportGenerator.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Paths.h"
#include "platform/ThreadPriority.h"
#include "report/KavroInfo.h"
#include "report/ReportArchive.h"
#include "report/SystemInfo.h"

#include <QDateTime>

#include <cstring>

KR_DEFINE_LOGGER("KRReportGenerator")

namespace {

const QString kForceQuitLine =
    QStringLiteral("--------------------------------------!!!!!!!!!!!!!!!!!!!!!!--------------------------------------\n");

} // namespace

// The sources must not be null, since reportUser() is read from them at once. A desktop that
// cannot be opened is logged and construction goes on, so callers learn the result from
// getOutcome() once the worker has ended.
KRReportGenerator::KRReportGenerator(std::shared_ptr<const SystemSources> sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    m_desktop = UserFolder::open(Paths::location(Paths::DesktopFolder), m_sources->reportUser(), true);
    m_reportFilePath = m_desktop.filePath(kReportName);
    if (!m_desktop.isOpen())
        KR_LOG_ERROR(QStringLiteral("The report is not written: %1 is not the user's own folder reached without a link (%2)")
                         .arg(m_desktop.path(), QString::fromLocal8Bit(std::strerror(m_desktop.error()))));
    m_catCommand = std::make_unique<CatCommand>(m_desktop, kReportName);
    m_forceQuitTimer.setSingleShot(true);
    m_forceQuitTimer.setInterval(std::chrono::seconds(kForceQuitSeconds));
    connect(&m_forceQuitTimer, &QTimer::timeout, this, &KRReportGenerator::forceQuitTimer);
    // The time counts from construction, not from generate(), and the timeout arrives only while
    // the thread that built this object runs an event loop.
    m_forceQuitTimer.start();
}

KRReportGenerator::~KRReportGenerator()
{
    // The worker uses the members until it ends, and destroying a std::thread that is still
    // joinable would terminate the program.
    wait();
}

void KRReportGenerator::generate()
{
    // A thread stays joinable until it is joined, even after its work has ended, so a repeated
    // call before wait() starts no second worker on the same CatCommand.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { workerThread(); });
}

void KRReportGenerator::wait()
{
    // After the join the thread is no longer joinable, so the destructor's wait() returns at once
    // when a caller has waited before.
    if (m_worker.joinable())
        m_worker.join();
}

void KRReportGenerator::forceQuitTimer()
{
    // Runs on the timer's thread, while writeSections() reads the flag on the worker, once, after
    // the last section.
    m_forceQuit = true;
}

void KRReportGenerator::getReportHeader()
{
    CatCommand& cat = *m_catCommand;
    cat.appendString(QStringLiteral("Hello Kavro Customer:\n\n"));
    cat.appendString(QStringLiteral("You are viewing the Configuration Report which was generated for your Mac and written to a "
                                    "file on your Desktop named KavroReport.\n"));
    cat.appendString(QStringLiteral("This report will help us to better understand the software problems you are experiencing.\n\n\n"));
    cat.appendString(QStringLiteral("Thank You,\nKavro Technical Support.\n\n\n"));
    cat.appendSection(QStringLiteral("Report Information"));
    cat.appendString(QStringLiteral("      Name: KavroReport\n"));
    // One reading serves both the date and the time, so the two cannot fall on different sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    cat.appendString(QStringLiteral("      Generated On: %1\n").arg(now.toString(QStringLiteral("yyyy-MM-dd"))));
    cat.appendString(QStringLiteral("      Time: %1\n\n\n\n\n\n").arg(now.toString(QStringLiteral("HH:mm"))));
}

void KRReportGenerator::writeSections()
{
    CatCommand& cat = *m_catCommand;
    report::SystemInfo systemInfo(&cat, m_sources.get());
    // The low four bits are already masked off: 0x1045 compares as 0x1040 and gets the blank
    // lines, 0x103F compares as 0x1030 and gets none.
    const QString overviewEnd = report::SystemInfo::systemMajorVersion() >= 0x1040 ? QStringLiteral("\n\n\n\n\n") : QString();

    getReportHeader();
    KR_LOG_INFO(QStringLiteral("1 - getReportHeader"));
    cat.appendSection(QStringLiteral("Hardware Information"));
    systemInfo.appendHardwareOverviewToKavroReport();
    cat.appendString(overviewEnd);
    KR_LOG_INFO(QStringLiteral("2 - getHardwareCharacteristics"));
    cat.appendSection(QStringLiteral("Software Information"));
    systemInfo.appendSoftwareOverviewToKavroReport();
    cat.appendString(overviewEnd);
    KR_LOG_INFO(QStringLiteral("3 - getSoftwareCharacteristics"));
    cat.appendSection(QStringLiteral("Network Information"));
    systemInfo.appendNetworkOverviewToKavroReport();
    cat.appendString(overviewEnd);
    KR_LOG_INFO(QStringLiteral("4 - getNetworkInformation"));
    cat.appendSection(QStringLiteral("Firewall Information"));
    systemInfo.appendFirewallInfoToKavroReport();
    cat.appendString(QStringLiteral("\n\n\n"));
    KR_LOG_INFO(QStringLiteral("5 - getFirewallInformation"));
    cat.appendSection(QStringLiteral("Running Applications"));
    cat.appendString(systemInfo.listNonRootProcesses());
    cat.appendSection(QStringLiteral("Services(Root Processes)"));
    cat.appendString(systemInfo.listRootProcesses());
    cat.appendString(QStringLiteral("\n\n\n\n\n"));
    KR_LOG_INFO(QStringLiteral("6 - getRunningApplications"));
    cat.appendSection(QStringLiteral("Memory snapshot"));
    cat.appendString(systemInfo.getMemorySnapshot());
    cat.appendString(QStringLiteral("\n\n\n"));
    KR_LOG_INFO(QStringLiteral("7 - Memory snapshot"));
    KavroInfo(&cat).getKavroSoftwareInformation();
    KR_LOG_INFO(QStringLiteral("8 - getKavroSoftwareInformation"));
    systemInfo.appendCrashLogsToKavroReport();
    KR_LOG_INFO(QStringLiteral("9 - getCrashLogs"));
    systemInfo.appendKavroLogsToKavroReport();
    cat.appendString(QStringLiteral("\n\n"));
    KR_LOG_INFO(QStringLiteral("10 - getKavroLogs"));
    systemInfo.appendSystemLogToKavroReport();
    KR_LOG_INFO(QStringLiteral("11 - getMacOSLogs"));

    if (m_forceQuit) {
        cat.appendString(QStringLiteral("\n"));
        cat.appendString(kForceQuitLine);
        cat.appendString(QStringLiteral(
            "KavroSupport has exceeded the maximum time needed to generate the report and aborted its execution\n"));
        cat.appendString(kForceQuitLine);
    }
}

void KRReportGenerator::workerThread()
{
    ThreadPriority::setCurrentThreadPriority(0.15);
    try {
        writeSections();
    } catch (const KRException& e) {
        // The report ends where the section failed; what was written is still archived.
        KR_LOG_ERROR(QStringLiteral("The report stops at an exception: %1 %2").arg(e.name(), e.reason()));
    }
    // The output is closed before it is read back, because the result of close() decides whether
    // there is a whole text to archive.
    const bool written = m_catCommand->close();
    QString error;
    if (!written) {
        KR_LOG_ERROR(QStringLiteral("The report could not be written whole to %1").arg(m_reportFilePath));
        // No half report is left behind.
        if (m_catCommand->readBack())
            m_desktop.removeEntry(kReportName);
        m_outcome = Outcome::NotWritten;
    } else if (!ReportArchive::create(m_catCommand->readBack(), kReportName, m_desktop, kReportName + QStringLiteral(".zip"),
                                      &error)) {
        KR_LOG_ERROR(QStringLiteral("The report stays as text: %1").arg(error));
        m_outcome = Outcome::TextOnly;
    } else {
        // The text is removed only once create() has reported a whole archive; if archiving fails
        // it stays as the user's copy.
        m_desktop.removeEntry(kReportName);
        m_outcome = Outcome::Archived;
    }
    // Emitted on the worker thread and after m_outcome is set, so a receiver that calls
    // getOutcome() sees the final value.
    emit reportGenerated();
}
