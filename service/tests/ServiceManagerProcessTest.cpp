// KavroService as a process with its service manager: the link to the monitor daemon
// (a fake monitor program here), and the client's view of a session with the appliance
// simulator through kavro-test-client.
#include <gtest/gtest.h>

#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include "core/util/KRLoggerCfg.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral(KAVRO_BINARY_DIR "/service/KavroService");
const QString kFakeMonitor = QStringLiteral(KAVRO_BINARY_DIR "/service/service_fake_monitor");

QString logFile()
{
    return Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroService.log");
}

QByteArray logText()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool logged(const QString& line)
{
    return logText().contains(line.toUtf8());
}

// A program whose standard output the test reads line by line.
class Program {
public:
    explicit Program(const QString& path, const QStringList& arguments = {})
    {
        m_process.setProgram(path);
        m_process.setArguments(arguments);
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The next line of output, or a null text after the time-out.
    QString readLine(int milliseconds = 20000)
    {
        QDeadlineTimer deadline(testBudget(milliseconds));
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Reads until a line equal to the text; false when none comes in time.
    bool waitForLine(const QString& line, int milliseconds = 20000)
    {
        QDeadlineTimer deadline(testBudget(milliseconds));
        while (!deadline.hasExpired()) {
            const QString next = readLine(int(deadline.remainingTime()));
            if (next == line)
                return true;
            if (next.isNull())
                return false;
        }
        return false;
    }
    QProcess& process() { return m_process; }
    pid_t pid() const { return pid_t(m_process.processId()); }

private:
    QProcess m_process;
};

class ServiceManagerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Info lines in the log, for the test to read.
        QDir().mkpath(Paths::location(Paths::DaemonLogFolder));
        const QString levels = Paths::location(Paths::DaemonLogFolder) + QStringLiteral("/KavroServiceLogLevel.plist");
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        ASSERT_TRUE(PropertyList::writeFile(levels, QVariantMap{{kDate, now}, {kLogLevel, 20}}, 0644));
        QFile::remove(logFile());
    }
};

} // namespace

TEST_F(ServiceManagerProcess, WaitsForTheMonitorAndEndsWhenItsLinkDies)
{
    Program service(kService);
    ASSERT_TRUE(waitFor([] { return logged(QStringLiteral("Connnecting to file monitor...")); }, testBudget(20000)));
    // The monitor shows up a few tries later.
    QThread::msleep(2500);
    EXPECT_EQ(service.process().state(), QProcess::Running);
    Program monitor(kFakeMonitor);
    ASSERT_EQ(monitor.readLine(), QStringLiteral("ready"));
    EXPECT_TRUE(monitor.waitForLine(QStringLiteral("call serviceDOWasCreated")));
    EXPECT_TRUE(waitFor([] { return logged(QStringLiteral("Connection succeeded.")); }, testBudget(20000)));
    EXPECT_TRUE(logged(QStringLiteral("Connnected to file monitor...")));

    ::kill(monitor.pid(), SIGKILL);
    ASSERT_TRUE(service.process().waitForFinished(testBudget(20000)));
    EXPECT_EQ(service.process().exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(logged(QStringLiteral("Service is closing because the connection to KavroMonitor died")));
}

TEST_F(ServiceManagerProcess, WithoutAMonitorItExitsAfterSixtyOneSeconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    Program service(kService);
    ASSERT_TRUE(service.process().waitForFinished(testBudget(120000)));
    EXPECT_GE(elapsed.elapsed(), 61000);
    EXPECT_EQ(service.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.process().exitCode(), 0);
    const QByteArray text = logText();
    EXPECT_TRUE(text.contains("Connection failed."));
    EXPECT_TRUE(text.contains("Timeout expired. Failed to connect to Kavro Monitor. Exiting!!!"));
    EXPECT_FALSE(text.contains("Connection succeeded."));
}
