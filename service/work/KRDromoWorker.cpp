/*
 * Runs a background thread that polls an appliance for work items and passes them to the service
 * manager over an IPC connection. start() launches the thread, which idles until sessionStarted()
 * and then alternates runCycle() with a pause until stop(). A cycle does at most one job: a health
 * report, a share listing, or a getWork call whose item is forwarded by processMethod() or, for
 * filesPut, as an order file. The polling state sits in a Cycle local to the thread, while shared
 * flags and the wait registered under m_waitLock let other threads cut its sleeps short.
 */
#include "service/work/KRDromoWorker.h"

#include "core/protocols/KRConnectionProtocol.h"
#include "core/protocols/SharingClientProtocol.h"
#include "core/records/ClientWorkInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "platform/ipc/Connection.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/protocol/XmlRpcCommManager.h"
#include "service/work/KRHealthReporter.h"
#include "service/work/KRWorkListSpill.h"

#include <QFile>
#include <QThread>

#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include <unistd.h>

KR_DEFINE_LOGGER("KRDromoWorker")

namespace {

constexpr double kThreadPriority = 0.15;
constexpr double kSessionWaitStep = 0.5;
constexpr double kCyclePause = 5 * KRDromoWorker::kSleepUnit;
constexpr double kFailurePause = 0.5;
constexpr double kDownloadOrderPause = 0.5;
// Once the appliance is declared gone nothing polls again until stop() ends the thread;
// the thread sleeps in long steps instead of waking every cycle pause.
constexpr double kTimedOutPause = 3600;
// 3600 ticks a minute is 60 a second, so a health report falls due after 108000 ticks (30 minutes)
// and a share listing after 5400 (90 seconds).
constexpr double kTicksPerMinute = 3600.0;
constexpr double kHealthReportTicks = 30 * kTicksPerMinute;
constexpr double kShareListTicks = 1.5 * kTicksPerMinute;
constexpr int kFailuresBeforeGivingUp = 2;
const QString kAuthenticationFaultPrefix = QStringLiteral("org.apache.xmlrpc.AuthenticationFailed");

// Cut to 32 bits, so the value wraps; compare two of them only through ticksBetween().
quint32 tickCount()
{
    return quint32(Clock::ticks());
}

// The counter wraps: the distance is taken on its signed 32-bit difference.
double ticksBetween(quint32 now, quint32 then)
{
    // With then = 0xFFFFFFFB and now = 5 the unsigned difference is 10, although now is the
    // smaller number. Going to double before taking the absolute value keeps the most negative
    // qint32 from overflowing. Distances past 2^31 ticks, about 414 days, would shrink again.
    return std::fabs(double(qint32(now - then)));
}

// An argument the item lacks is the appliance's fault; the cycle logs it and goes on.
const QVariant& argumentAt(const QVariantList& arguments, qsizetype index)
{
    // Asking for index 2 of a two-item list throws "index 2 beyond bounds [0 .. 1]". On success
    // the result refers into the list, so the list must outlive its use.
    if (index >= arguments.size())
        throw KRException(QStringLiteral("NSRangeException"),
                          QStringLiteral("index %1 beyond bounds [0 .. %2]").arg(index).arg(arguments.size() - 1));
    return arguments[index];
}

// Only a missing argument throws; one that is present but cannot be converted to a map comes back
// as an empty map.
QVariantMap dictionaryAt(const QVariantList& arguments, qsizetype index)
{
    return argumentAt(arguments, index).toMap();
}

}

// What one run of the thread remembers from cycle to cycle. It lives on the stack of workerProc(),
// so it needs no lock, and a new start() begins with fresh counts. Either proxy may be null.
struct KRDromoWorker::Cycle {
    std::shared_ptr<SharingClientProtocol> sharing;
    std::shared_ptr<KRConnectionProtocol> service;
    int failureCount = 0;
    bool timedOut = false;
    // Starting from 0 rather than from the current tick, the first report is due as soon as the
    // counter is more than 108000 ticks away from 0, which can be in the very first cycle.
    quint32 lastHealthReportTick = 0;
    quint32 lastShareListTick = 0;
    double waitAfterCycle = kCyclePause;
    // The subscription of the last order refused, until an order is kept or the appliance
    // has nothing more for now: orders refused one after another tell the user once.
    std::optional<QString> lastRefused;
};

KRDromoWorker* KRDromoWorker::getInstance()
{
    // Never deleted, so the pointer held by the detached thread stays valid.
    static KRDromoWorker* instance = new KRDromoWorker;
    return instance;
}

void KRDromoWorker::setClientServlet(std::shared_ptr<ClientServlet> servlet)
{
    std::lock_guard locker(m_servletLock);
    m_clientServlet = std::move(servlet);
}

void KRDromoWorker::setUserServlet(std::shared_ptr<UserServlet> servlet)
{
    std::lock_guard locker(m_servletLock);
    m_userServlet = std::move(servlet);
}

// Hands out a counted copy, so a servlet in use by the worker survives being replaced or cleared
// meanwhile, and the lock is not held during its network call.
std::shared_ptr<ClientServlet> KRDromoWorker::clientServlet() const
{
    std::lock_guard locker(m_servletLock);
    return m_clientServlet;
}

std::shared_ptr<UserServlet> KRDromoWorker::userServlet() const
{
    std::lock_guard locker(m_servletLock);
    return m_userServlet;
}

// Clears the session flag, so sessionStarted() has to come after this call; an earlier one is
// forgotten. An earlier run must have been ended with stop(), because the new thread reports back
// only once it owns m_threadLock, which a running worker keeps.
void KRDromoWorker::start()
{
    std::lock_guard control(m_controlLock);
    m_isWorking = true;
    m_isSessionStarted = false;
    m_stopping = false;
    m_sessionWaitOver = false;
    // Shared with the thread, since start() may return and drop its own reference while
    // set_value() is still finishing.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    std::thread([this, started] {
        std::lock_guard threadLock(m_threadLock);
        m_threadRuns = true;
        started->set_value();
        workerProc();
        m_threadRuns = false;
    }).detach();
    // Returning once the thread holds its lock lets a stop right after wait for it.
    running.wait();
}

void KRDromoWorker::sessionStarted()
{
    // Both flags are set before the wake, so the thread finds the session started when its wait
    // ends. A wait that begins later is given m_sessionWaitOver already true.
    m_isSessionStarted = true;
    m_sessionWaitOver = true;
    std::lock_guard locker(m_waitLock);
    if (m_currentWait)
        m_currentWait->wake();
}

// Blocks until the thread has ended. Only waits are cut short: a servlet or proxy call in progress
// has to return first. The servlets are dropped at the end, so they must be set again before the
// next start().
void KRDromoWorker::stop()
{
    std::lock_guard control(m_controlLock);
    // The flags go first, then the wake; a thread woken before they were set could go back to
    // waiting.
    m_isWorking = false;
    m_stopping = true;
    m_sessionWaitOver = true;
    {
        std::lock_guard locker(m_waitLock);
        if (m_currentWait)
            m_currentWait->wake();
    }
    // The thread holds this lock until it has ended.
    { std::lock_guard threadLock(m_threadLock); }
    // Cleared only after the thread is gone, so its last cycle still finds them.
    setClientServlet(nullptr);
    setUserServlet(nullptr);
}

void KRDromoWorker::pause(double seconds)
{
    waitOn(seconds, m_stopping);
}

// Sleeps for the given time or until the flag is set and the wait woken. The wait object is on
// this stack and published through m_currentWait, so that sessionStarted() and stop() can reach
// it. Zero or negative seconds return at once, without being counted as a pause.
void KRDromoWorker::waitOn(double seconds, const std::atomic<bool>& over, bool counted)
{
    if (seconds <= 0)
        return;
    KRStepWait wait(seconds);
    // Read before the wait is counted as begun: a test moves its clock on once it sees the count.
    const double start = Clock::monotonicSeconds();
    {
        std::lock_guard locker(m_waitLock);
        m_currentWait = &wait;
        // Waits for the session are left out of the count, so the pause figures cover only those
        // made through pause().
        if (counted) {
            m_currentPause = seconds;
            ++m_pausesBegun;
        }
    }
    wait.waitStepsFrom(start, 1, over);
    // Unpublished under the lock before the object goes out of scope; otherwise a waker could call
    // wake() on a destroyed wait.
    std::lock_guard locker(m_waitLock);
    m_currentWait = nullptr;
    m_currentPause = -1;
}

void KRDromoWorker::workerProc()
{
    KR_LOG_INFO(QStringLiteral("Starting the polling thread for the Dromo."));
    ThreadPriority::setCurrentThreadPriority(kThreadPriority);

    Cycle cycle;
    // Looked up once per run. If it fails, the thread still polls with null proxies until it is
    // stopped.
    if (auto connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName)) {
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        connection->enableMultipleThreads();
        cycle.sharing = connection->rootProxy<SharingClientProtocol>();
        cycle.service = connection->rootProxy<KRConnectionProtocol>();
    } else {
        KR_LOG_ERROR(QStringLiteral("Cannot reach the service manager: work items go nowhere."));
    }
    // Starts the 90 seconds now, so the first share listing does not come right at the start.
    cycle.lastShareListTick = tickCount();

    while (m_isWorking) {
        // Set anew in each round, so the length asked for by a "sleep" item holds for one pause
        // only.
        cycle.waitAfterCycle = kCyclePause;
        while (!m_isSessionStarted && m_isWorking)
            waitOn(kSessionWaitStep, m_sessionWaitOver, false);
        try {
            // An exception costs just this cycle: it is logged, the usual pause follows and
            // polling goes on.
            runCycle(cycle);
        } catch (const KRException& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                             .arg(e.name(), e.reason()));
        } catch (const std::exception& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2")
                             .arg(QStringLiteral("std::exception"), QString::fromUtf8(e.what())));
        }
        pause(cycle.timedOut ? kTimedOutPause : cycle.waitAfterCycle);
    }

    // The proxies are released here, on the thread that used them, before stop() can get past
    // m_threadLock.
    cycle.sharing.reset();
    cycle.service.reset();
    KR_LOG_INFO(QStringLiteral("Stopping the polling thread for the Dromo."));
    // Keyed by the current thread, so this has to run on the worker itself.
    XmlRpcCommManager::getInstance()->removeThreadCURLComm(QThread::currentThread());
}

// Does at most one job and returns, leaving the pause to workerProc(). Once timedOut is set it
// does nothing, so only a new run polls again.
void KRDromoWorker::runCycle(Cycle& cycle)
{
    if (!m_isWorking || cycle.timedOut)
        return;

    // Periodic jobs are held back while a link failure is outstanding; getWork alone then probes
    // the appliance.
    if (cycle.failureCount == 0) {
        const quint32 now = tickCount();
        if (ticksBetween(now, cycle.lastHealthReportTick) > kHealthReportTicks) {
            processHealthReport();
            // The tick moves on even if the report failed, since processHealthReport() only logs
            // that; the next try comes 30 minutes later. An exception skips this line, so the
            // report is due again in the next cycle.
            cycle.lastHealthReportTick = tickCount();
            return;
        }
        if (ticksBetween(now, cycle.lastShareListTick) > kShareListTicks) {
            processListShares(cycle.service.get());
            cycle.lastShareListTick = tickCount();
            return;
        }
    }

    std::optional<ClientWorkInfo> work;
    KRErrorInfo error;
    // A list of the answer (a restore's file orders, say) is read as it arrives and kept
    // on disk once long.
    KRWorkListSpill list;
    // Without a servlet the error is set by hand, so the cycle takes the same failure path as a
    // failed call.
    if (auto servlet = clientServlet())
        work = servlet->getWork(&error, &list);
    else
        error.setOtherError(-1);
    if (list.refused()) {
        // Too long to keep: nothing of it is carried out, and the user is told. The
        // appliance answered; this is no failure of the link.
        if (list.firstLooksLikePutOrder())
            tellRefused(cycle, list);
        return;
    }
    const bool failed = error.getWhatErrors() != 0 || !work;

    if (!failed) {
        cycle.failureCount = 0;
        cycle.timedOut = false;
        QVariantList arguments = work->getArgs().toList();
        if (work->getMethod() == QLatin1String("sleep")) {
            // The appliance has nothing more for now: a refusal after this is told again.
            cycle.lastRefused.reset();
            // An argument of 3 gives a pause of 3 * kSleepUnit; 0, or text that is no number,
            // makes waitOn() return at once and the next poll follows directly. A missing argument
            // throws before the assignment, so the default pause stays.
            cycle.waitAfterCycle = argumentAt(arguments, 0).toInt() * kSleepUnit;
        } else if (work->getMethod() == QLatin1String("syncagent.filesPut")) {
            // The order goes to the service manager as its file, of any length.
            if (list.count() == 0)
                return;
            const QString orderPath = list.commitOrder();
            // A null path means the order could not be kept as a file, which the user is told of
            // just like a refused list.
            if (orderPath.isNull()) {
                tellRefused(cycle, list);
                return;
            }
            // An order was kept, so a later refusal for the same subscription is news again.
            cycle.lastRefused.reset();
            if (cycle.sharing)
                cycle.sharing->filesPutFromOrder(orderPath);
            else
                ::unlink(QFile::encodeName(orderPath).constData());
        } else {
            if (list.count() > 0) {
                // The collected list goes in as argument 0, where processMethod() reads it. If it
                // cannot be read back, the item is dropped.
                std::optional<QVariantList> elements = list.takeList();
                if (!elements)
                    return;
                arguments[0] = QVariant(std::move(*elements));
            }
            processMethod(work->getMethod(), arguments, cycle.sharing.get());
        }
        return;
    }

    // Only transport errors and authentication faults with fault code 0 count towards giving up.
    // Other errors leave the count as it is, so two counted failures need not be adjacent; a
    // successful getWork sets it back to 0.
    const bool counted = error.getCURLErrorCode() != 0
        || (error.getXMLRPCFaultCode() == 0 && error.getXMLRPCFaultString().startsWith(kAuthenticationFaultPrefix));
    if (counted) {
        ++cycle.failureCount;
        KR_LOG_WARN(QStringLiteral("getWork request timed out. Increasing timeout count = %1").arg(cycle.failureCount));
        // The first counted failure only pauses; the second reports the timeout. As timedOut then
        // stops further cycles, deviceTimedOut() is sent once per run.
        if (cycle.failureCount == kFailuresBeforeGivingUp) {
            KR_LOG_WARN(QStringLiteral("Dromo went down. Disconnecting"));
            if (cycle.service)
                cycle.service->deviceTimedOut();
            cycle.timedOut = true;
        }
    } else {
        KR_LOG_WARN(QStringLiteral("getWork request failed with the following error :\n%1").arg(error.description()));
    }
    // Comes on top of the pause workerProc() makes after the cycle; stop() cuts both short.
    pause(kFailurePause);
}

void KRDromoWorker::tellRefused(Cycle& cycle, const KRWorkListSpill& list)
{
    // An empty lastRefused equals no id, so the first refusal is always passed on. For refusals of
    // A, A, B, A the user is told of A, B and A; only the second A is merely logged.
    if (cycle.lastRefused == list.firstSubscriptionId()) {
        KR_LOG_WARN(QStringLiteral("Another restore order for subscription %1 was refused (%2 files).")
                        .arg(list.firstSubscriptionId())
                        .arg(list.count()));
        return;
    }
    cycle.lastRefused = list.firstSubscriptionId();
    if (cycle.sharing)
        cycle.sharing->filesPutTooLarge(list.firstSubscriptionId(), list.count());
}

// Translates a method name and its positional arguments into one typed proxy call. Missing
// arguments throw through argumentAt(), surplus ones are mostly ignored, and an unknown method
// does nothing.
void KRDromoWorker::processMethod(const QString& method, const QVariantList& a, SharingClientProtocol* proxy)
{
    const auto text = [&a](qsizetype i) { return argumentAt(a, i).toString(); };
    // Without a connection an item still goes through the same checks, then nowhere.

    if (method == QLatin1String("syncagent.fileDelete")) {
        // The number of arguments picks the variant: 2 plain, 3 with a cookie, 4 with a timestamp.
        // Other counts are ignored without an error.
        if (a.size() == 2) {
            const QString s = text(0), r = text(1);
            if (proxy)
                proxy->fileDelete(s, r);
        } else if (a.size() == 3) {
            if (proxy)
                proxy->fileDeleteWithCookie(text(0), text(1), a[2]);
        } else if (a.size() == 4) {
            if (proxy)
                proxy->fileDeleteWithTimestamp(text(0), text(1), a[2], a[3]);
        }
    } else if (method == QLatin1String("syncagent.fileGet")) {
        const QString s = text(0), r = text(1), url = text(2);
        if (proxy)
            proxy->fileGet(s, r, url);
    } else if (method == QLatin1String("syncagent.fileGetThumbnail")) {
        const QString s = text(0), r = text(1);
        // Values that are no numbers become 0 and are passed on as such.
        const qint32 w = argumentAt(a, 2).toInt(), h = argumentAt(a, 3).toInt();
        if (proxy)
            proxy->fileGetThumbnail(s, r, w, h);
    } else if (method == QLatin1String("syncagent.fileList")) {
        const QString m = text(0), r = text(1);
        const QVariant token = argumentAt(a, 2);
        const QVariantList list = argumentAt(a, 3).toList();
        if (proxy)
            proxy->fileList(m, r, token, list);
    } else if (method == QLatin1String("syncagent.filePut")) {
        const QString s = text(0), r = text(1);
        const QVariantMap attributes = dictionaryAt(a, 2);
        const QString url = text(3);
        if (proxy)
            proxy->filePut(s, r, attributes, url);
        // Holds back the next poll by another half second after each filePut, with or without a
        // proxy.
        pause(kDownloadOrderPause);
    } else if (method == QLatin1String("syncagent.fileSetAttrs")) {
        const QString s = text(0), r = text(1);
        const QVariantMap attributes = dictionaryAt(a, 2);
        if (proxy)
            proxy->fileSetAttrs(s, r, attributes);
    } else if (method == QLatin1String("syncagent.filesGet")) {
        const QVariantList infos = argumentAt(a, 0).toList();
        if (proxy)
            proxy->filesGet(infos);
    } else if (method == QLatin1String("syncagent.monitorAvailable")) {
        const MonitorInfo record = MonitorInfo::monitorInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->monitorAvailable(record);
    } else if (method == QLatin1String("syncagent.monitorDeleted")) {
        const QString m = text(0);
        if (proxy)
            proxy->monitorDeleted(m);
    } else if (method == QLatin1String("syncagent.remoteUserCreated")) {
        const UserInfo record = UserInfo::userInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->remoteUserCreated(record);
    } else if (method == QLatin1String("syncagent.setAlertInfo")) {
        const AlertInfo record = AlertInfo::alertInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->setAlertInfo(record);
    } else if (method == QLatin1String("syncagent.setAlertList")) {
        const QVariant list = argumentAt(a, 0);
        if (proxy)
            proxy->setAlertList(list);
    } else if (method == QLatin1String("syncagent.setApplianceInfo")) {
        const ApplianceInfo record = ApplianceInfo::applianceInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->setApplianceInfo(record);
    } else if (method == QLatin1String("syncagent.setShareInfo")) {
        const ShareInfo record = ShareInfo::shareInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->setShareInfo(record);
    } else if (method == QLatin1String("syncagent.setSubscriptionInfo")) {
        const SubscriptionInfo record = SubscriptionInfo::subscriptionInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->setSubscriptionInfo(record);
    } else if (method == QLatin1String("syncagent.localUserCreated")) {
        const UserInfo record = UserInfo::userInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->localUserCreated(record);
    } else if (method == QLatin1String("syncagent.clientCreated")) {
        const ClientInfo record = ClientInfo::clientInfoWithDictionary(dictionaryAt(a, 0));
        if (proxy)
            proxy->clientCreated(record);
    } else if (method == QLatin1String("syncagent.setCompletedFiles")) {
        // As with fileDelete, the count selects the call, and anything but 1 or 2 arguments is
        // ignored.
        if (a.size() == 1) {
            if (proxy)
                proxy->setCompletedFiles(a[0]);
        } else if (a.size() == 2) {
            if (proxy)
                proxy->setCompletedFilesList(a[0], a[1]);
        }
    } else if (method == QLatin1String("syncagent.getChanges")) {
        const qint32 batchSize = argumentAt(a, 0).toInt();
        if (proxy)
            proxy->getChanges(batchSize);
    }
}

// Failures are logged and not returned, so the caller cannot tell them from success.
void KRDromoWorker::processHealthReport()
{
    const std::optional<ClientHealthInfo> health = KRHealthReporter::getInstance()->collectHealthInfo();
    if (!health) {
        KR_LOG_WARN(QStringLiteral("Cannot obtain client health info"));
        return;
    }
    KR_LOG_INFO(QStringLiteral("Posting health report.\nThe health report looks like this:\n%1").arg(health->description()));
    KRErrorInfo error;
    if (auto servlet = clientServlet())
        servlet->submitHealthReport(&*health, &error);
    else
        error.setOtherError(-1);
    if (error.getWhatErrors() != 0)
        KR_LOG_ERROR(QStringLiteral("Failed to submit health report."));
}

void KRDromoWorker::processListShares(KRConnectionProtocol* proxy)
{
    KR_LOG_DEBUG(QStringLiteral("Listing shares from getWork"));
    KRErrorInfo error;
    std::optional<QList<ShareInfo>> shares;
    if (auto servlet = userServlet())
        shares = servlet->listShares(&error);
    else
        error.setOtherError(-1);
    // A failed call sends nothing on, so an error is not mistaken for an empty share list. A
    // successful but empty answer does reach updateShares().
    if (error.getWhatErrors() != 0 || !shares) {
        KR_LOG_ERROR(QStringLiteral("Failed to obtain the shares from the service."));
        return;
    }
    if (!proxy)
        return;
    // The shares are converted to variants to cross the connection, and sent as one complete list.
    QVariantList list;
    for (const ShareInfo& share : *shares)
        list.append(codableVariant(share));
    proxy->updateShares(list);
}
