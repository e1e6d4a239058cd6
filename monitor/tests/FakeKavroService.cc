// A stand-in for KavroService in the monitor's process tests: serves the monitor's
// callbacks under "KavroService" and prints what it is asked. Options:
//   --register-after MS   waits before registering the name
//   --link-monitor        then, as the service does at start, asks the monitor to connect
//                         back (serviceDOWasCreated) and waits for it
//   --drive-session DB ROOT   after linking, runs a whole session twice over the monitor's
//                         protocol (create, start, every request, destroy) on the database
//                         DB with the backed-up folder ROOT, printing "result <message> <value>"
//                         for each answer and "session <n> done" after each destroy
// Prints "ready" once the name is served, "linked" once the monitor answered, then
// "call <selector|arguments>" for every call it receives.
#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Codable.h"
#include "testing/RecordingMonitorDelegate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

// Flushed for each line, because output to a pipe is otherwise held back in a buffer while a test
// waits for it.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void result(const char* message, const QString& value)
{
    // Both values are filled in by one call, so a percent sign followed by a digit in the first is
    // not taken for a place to fill.
    say(QStringLiteral("result %1 %2").arg(QLatin1String(message), value));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// The other ids derive from the subscription id: SUB1 gives MON-SUB1 and SHARE-SUB1, which later
// requests use to name the folder. The folder belongs to the user running this process.
KRMonitoredFolder backup(const QString& id, const QString& path)
{
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setId(id);
    folder.setMonitorId(QStringLiteral("MON-") + id);
    folder.setShareId(QStringLiteral("SHARE-") + id);
    folder.setShareType(0);
    folder.setSubscriptionType(0);
    folder.setOwnerId(qint64(::getuid()));
    folder.setGroupId(qint64(::getgid()));
    folder.setOriginalPriority(1);
    folder.setScanTime(0.0);
    folder.setMountName(NSCatFileManager::mountPathForFolder(path));
    return folder;
}

QString folderIds(const QVariant& folders)
{
    // An invalid answer prints nil and an empty list prints [], so a test can tell the two apart.
    if (!folders.isValid())
        return QStringLiteral("nil");
    QStringList ids;
    // Entries that are not monitored folders are left out of the list.
    for (const QVariant& entry : folders.toList())
        if (const auto* folder = codableFromVariant<KRMonitoredFolder>(entry))
            ids << folder->getId();
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

// One session as the service runs it, with every message of the protocol once.
void driveSession(KRMonitorManagerProtocol& monitor, const QString& db, const QString& root, int round)
{
    // Begins with the same text as root but lies beside it, so a bare prefix comparison would
    // wrongly take it for a subfolder.
    const QString other = root + QStringLiteral("-other");
    // Asked before a monitor is created; in the second round this comes after the first round's
    // destroy.
    result("getFolders", folderIds(monitor.getFolders()));
    // The third argument is true in the first round and false in the second.
    result("createMonitor", yesNo(monitor.createMonitor(db, {codableVariant(backup(QStringLiteral("SUB1"), root))},
                                                        round == 1, QStringLiteral("127.0.0.1"))));
    result("startMonitor", yesNo(monitor.startMonitor()));
    result("getFolders", folderIds(monitor.getFolders()));
    // Three kinds of folder are offered in turn: one beside the root, one inside it and one with
    // an empty id. The answers are printed and not judged here.
    result("addFolder", QString::number(monitor.addFolder(backup(QStringLiteral("SUB2"), other))));
    result("addFolder", QString::number(monitor.addFolder(backup(QStringLiteral("SUB3"), root + QStringLiteral("/inner")))));
    result("addFolder", QString::number(monitor.addFolder(backup(QString(), root + QStringLiteral("-third")))));
    // The id is given in lower case although the folder was added as SUB2; the two lookups below
    // vary the case in the same way.
    result("updateFolderWithSubscriptionId:withSubscriptionType:",
           QString::number(monitor.updateFolderWithSubscriptionId(QStringLiteral("sub2"), 0)));
    const auto bySubscription = monitor.getFolderWithSubscriptionId(QStringLiteral("sub1"));
    result("getFolderWithSubscriptionId:", bySubscription ? bySubscription->getPath() : QStringLiteral("nil"));
    const auto byMonitor = monitor.getFolderWithMonitorId(QStringLiteral("mon-sub2"));
    result("getFolderWithMonitorId:", byMonitor ? byMonitor->getId() : QStringLiteral("nil"));
    result("isRootFolderWorkingForSubscriptionId:", yesNo(monitor.isRootFolderWorkingForSubscriptionId(QStringLiteral("SUB1"))));
    // These three requests print no result line; what they cause can show up as calls from the
    // monitor.
    monitor.requestSynchronization();
    monitor.requestSynchronizationForFolder(QStringLiteral("SUB1"), QString(), true);
    monitor.requestSynchronizationForFolders({QStringLiteral("SUB1")});
    result("needsReport:filePath:shareType:",
           yesNo(monitor.needsReport(QStringLiteral("SUB1"), root + QStringLiteral("/none.txt"), 0)));
    monitor.updateFile(QString(), QStringLiteral("SUB1"), QDateTime::currentDateTimeUtc(), 0100644, 0, false);
    monitor.resetFileBackupState(root + QStringLiteral("/none.txt"), QStringLiteral("SUB1"));
    // Both flags start as false, so the printed line is defined even if the call leaves them
    // alone.
    bool contained = false;
    bool child = false;
    const QVariant contains = monitor.containsFolderPath(root, &contained, &child);
    result("containsFolderPath:isContained:isChild:",
           QStringLiteral("%1 %2 %3").arg(contains.isValid() ? QStringLiteral("object") : QStringLiteral("nil"),
                                          yesNo(contained), yesNo(child)));
    // The exclusion is given relative to the root, while the question after it uses the full path
    // of the same folder.
    monitor.modifyExcludedFolders({QVariantMap{{QStringLiteral("excludedRelpath"), QStringLiteral("Private")}}},
                                  QStringLiteral("SUB1"));
    result("isFolderInsideExcludedFolders:",
           yesNo(monitor.isFolderInsideExcludedFolders(root + QStringLiteral("/Private"))));
    monitor.setLogLevel(20);
    // Reads back the level just set.
    result("getLogLevel", QString::number(monitor.getLogLevel()));
    // This message names the folder by its monitor id, the next one by its subscription id.
    monitor.setCompletedFiles({QVariantMap{{QStringLiteral("monId"), QStringLiteral("MON-SUB1")},
                                           {QStringLiteral("relPath"), QStringLiteral("none.txt")},
                                           {QStringLiteral("changeType"), 1}}});
    monitor.filesGet({QVariantMap{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1/x")},
                                  {QStringLiteral("relPath"), QStringLiteral("none.txt")},
                                  {QStringLiteral("subscriptionId"), QStringLiteral("SUB1")},
                                  {QStringLiteral("transaction"), QStringLiteral("T1")}}});
    monitor.serviceDidUploadScannedFiles();
    monitor.pauseMonitor(true);
    // Asked between pause and resume, to show what a paused monitor answers.
    result("getFolders", folderIds(monitor.getFolders()));
    monitor.pauseMonitor(false);
    // Removed while the monitor runs, so the listings after the stop and the restart show whether
    // the removal lasts.
    result("removeFolderWithSubscriptionId:", QString::number(monitor.removeFolderWithSubscriptionId(QStringLiteral("SUB2"))));
    result("stopMonitor", yesNo(monitor.stopMonitor()));
    result("getFolders", folderIds(monitor.getFolders()));
    result("startMonitor", yesNo(monitor.startMonitor()));
    // A second start without a stop in between, so the answer for a monitor that was just started
    // is printed too.
    result("startMonitor", yesNo(monitor.startMonitor()));
    result("getFolders", folderIds(monitor.getFolders()));
    result("destroyMonitor", yesNo(monitor.destroyMonitor()));
    result("getFolders", folderIds(monitor.getFolders()));
    // Printed after the last answer, so a reader that sees it has the whole round.
    say(QStringLiteral("session %1 done").arg(round));
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int index = args.indexOf(QStringLiteral("--register-after"));
    // If the number is missing, value gives an empty text, which converts to 0 and means no wait.
    if (index >= 0)
        QThread::msleep(args.value(index + 1).toUInt());

    auto delegate = std::make_shared<RecordingMonitorDelegate>();
    // Set before the name is registered, so that a call arriving at once is already printed.
    delegate->setObserver([](const QString& line) { say(QStringLiteral("call ") + line); });
    auto server = Connection::registerName(kKavroServiceConnectionName);
    if (!server) {
        say(QStringLiteral("register failed"));
        return 1;
    }
    // The object and the authenticator are in place before the thread starts to serve.
    server->setRootObject<KRMonitorManagerDelegateProtocol>(delegate);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    server->runInNewThread();
    say(QStringLiteral("ready"));

    // Declared outside the condition, so the connection to the monitor stays open while the event
    // loop runs below.
    std::shared_ptr<Connection> monitorLink;
    if (args.contains(QStringLiteral("--link-monitor"))) {
        monitorLink = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
        if (!monitorLink) {
            say(QStringLiteral("no monitor"));
            return 1;
        }
        monitorLink->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        auto monitor = monitorLink->rootProxy<KRMonitorManagerProtocol>();
        // Called while this process already serves its own name on another thread, since the
        // monitor connects back to it.
        monitor->serviceDOWasCreated();
        say(QStringLiteral("linked"));
        // Looked at only after linking, as the session needs the monitor's proxy; without
        // --link-monitor the option has no effect.
        const int drive = args.indexOf(QStringLiteral("--drive-session"));
        if (drive >= 0) {
            try {
                // Two rounds over the same database show whether a session can be created again
                // after it was destroyed.
                for (int round = 1; round <= 2; ++round)
                    driveSession(*monitor, args.value(drive + 1), args.value(drive + 2), round);
            } catch (const KRException& e) {
                // An exception ends the remaining rounds but not the process, which goes on
                // serving calls.
                say(QStringLiteral("exception %1 %2").arg(e.name(), e.reason()));
            }
        }
    }
    // Keeps the process alive for the monitor's calls, also when no session was driven.
    return QCoreApplication::exec();
}
