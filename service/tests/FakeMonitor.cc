// A stand-in for KavroMonitor in the service's process tests: serves
// "KavroMonitorManager" and prints "call <selector>" for every call it receives, after
// "ready" once the name is served. Options:
//   --register-after MS   waits before registering the name
//   --hold SELECTOR       never answers that call (its first keyword): the test ends the
//                         monitor meanwhile, as systemd ends it beside the service
// It ends on SIGKILL or SIGTERM like any process; the tests kill it to break the link.
#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/ipc/Connection.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

// The flush is needed because stdout is fully buffered when it is a pipe. A waiting test would not
// see the line, and SIGKILL would discard it.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Answers like a monitor without folders and says what it was asked.
class RecordingMonitor : public KRMonitorManagerProtocol {
public:
    // An empty name holds nothing, since no call has an empty first word.
    explicit RecordingMonitor(const QString& held) : m_held(held) {}

    bool createMonitor(const QString&, const QVariantList&, bool isNewSession, const QString& dromoIp) override
    {
        return call(QStringLiteral("createMonitor %1 %2").arg(isNewSession ? 1 : 0).arg(dromoIp)), true;
    }
    bool startMonitor() override { return call("startMonitor"), true; }
    bool stopMonitor() override { return call("stopMonitor"), true; }
    bool destroyMonitor() override { return call("destroyMonitor"), true; }
    void pauseMonitor(bool pause) override { call(QStringLiteral("pauseMonitor %1").arg(pause ? 1 : 0)); }
    // The folder is dropped, not stored, so the lookups below find nothing even after a successful
    // 0 here.
    qint32 addFolder(const KRMonitoredFolder&) override { return call("addFolder"), 0; }
    qint32 updateFolderWithSubscriptionId(const QString&, qint32) override
    {
        return call("updateFolderWithSubscriptionId"), 0;
    }
    qint32 removeFolderWithSubscriptionId(const QString&) override { return call("removeFolderWithSubscriptionId"), 0; }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString&) override
    {
        return call("getFolderWithSubscriptionId"), std::nullopt;
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString&) override
    {
        return call("getFolderWithMonitorId"), std::nullopt;
    }
    bool isRootFolderWorkingForSubscriptionId(const QString&) override
    {
        return call("isRootFolderWorkingForSubscriptionId"), false;
    }
    QVariant getFolders() override { return call("getFolders"), QVariant(); }
    void requestSynchronization() override { call("requestSynchronization"); }
    void requestSynchronizationForFolder(const QString&, const QString&, bool) override
    {
        call("requestSynchronizationForFolder");
    }
    void requestSynchronizationForFolders(const QVariantList&) override { call("requestSynchronizationForFolders"); }
    bool needsReport(const QString&, const QString&, qint32) override { return call("needsReport"), false; }
    void updateFile(const QString&, const QString&, const QDateTime&, const QVariant&, const QVariant&,
                    const QVariant&) override
    {
        call("updateFile");
    }
    void resetFileBackupState(const QString&, const QString&) override { call("resetFileBackupState"); }
    // Both results are written before the call is reported, and without a null check, so the
    // caller must pass valid pointers.
    QVariant containsFolderPath(const QString&, bool* isContained, bool* isChild) override
    {
        *isContained = false;
        *isChild = false;
        return call("containsFolderPath"), QVariant();
    }
    void modifyExcludedFolders(const QVariantList&, const QString&) override { call("modifyExcludedFolders"); }
    bool isFolderInsideExcludedFolders(const QString&) override { return call("isFolderInsideExcludedFolders"), false; }
    void serviceDOWasCreated() override { call("serviceDOWasCreated"); }
    // A fixed answer: a level given to setLogLevel is printed but does not change it.
    qint32 getLogLevel() override { return call("getLogLevel"), 40; }
    void setLogLevel(qint32 level) override { call(QStringLiteral("setLogLevel %1").arg(level)); }
    void setCompletedFiles(const QVariantList&) override { call("setCompletedFiles"); }
    void filesGet(const QVariantList&) override { call("filesGet"); }
    void serviceDidUploadScannedFiles() override { call("serviceDidUploadScannedFiles"); }

private:
    void call(const QString& what) const
    {
        // Printed before any holding, so a test can wait for this line and know that the call has
        // arrived and is now stuck.
        say(QStringLiteral("call ") + what);
        // Only the first word is compared: "setLogLevel 40" is held by --hold setLogLevel. The
        // loop is needed because pause() returns after a handled signal, and the call must still
        // not be answered.
        while (what.section(QLatin1Char(' '), 0, 0) == m_held)
            ::pause();
    }
    void call(const char* what) const { call(QString::fromLatin1(what)); }

    const QString m_held;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // The delay comes before registration, so a client that looks for the name meanwhile does not
    // find it. A missing or unreadable number counts as 0.
    const int index = args.indexOf(QStringLiteral("--register-after"));
    if (index >= 0)
        QThread::msleep(args.value(index + 1).toUInt());

    auto server = Connection::registerName(kKavroMonitorConnectionName);
    // The line and the exit code let a test fail at once instead of waiting for "ready".
    if (!server) {
        say(QStringLiteral("register failed"));
        return 1;
    }
    // If --hold is the last argument, value() gives an empty string and nothing is held.
    const int held = args.indexOf(QStringLiteral("--hold"));
    // The root object and the delegate are installed before the thread starts, so the first
    // connection already finds both.
    server->setRootObject<KRMonitorManagerProtocol>(
        std::make_shared<RecordingMonitor>(held >= 0 ? args.value(held + 1) : QString()));
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    // Calls are served away from the main thread, so a held call does not stop the event loop
    // below.
    server->runInNewThread();
    say(QStringLiteral("ready"));
    // Keeps the process, and with it the registered name, alive until a signal ends it.
    return QCoreApplication::exec();
}
