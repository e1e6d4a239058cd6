/*
 * Answers the client's remote calls from values a test has stored, and keeps a list of the calls
 * for the test to inspect. start() makes two objects of one class over a single shared State: the
 * test holds one to set answers and read records, the connection serves the other on its own
 * thread. An incoming selector is matched through protocolTable() to a served method, which notes
 * the call through record() or query() or under its own lock, then stores its arguments or returns
 * the stored answer. The mutex inside State stands between the two threads. Events take a separate
 * path, the notification centre, and touch none of that state.
 */
#pragma once

// A stand-in for KavroService in the client's unit tests: it serves the name
// "KavroService" under the test's own runtime folder, on a thread of its own, with the
// selectors the client sends (answers set by the test, calls recorded), and posts the
// service's events as "KavroClientNotification". Add a selector when a test needs one:
// its text and its argument types are those of the service's protocols.

#include "core/protocols/KRClientProtocol.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

// Test side and served side meet only in m_state. The methods above the "served" mark are meant
// for the test's thread, those below it run for a request, and both sides must take the State's
// lock before they touch a field. A getter therefore returns a value, not a reference into the
// State, which another thread could change once the lock is released.
class FakeKavroService {
public:
    // Serves until destroyed or stopped; null when the name is taken.
    static std::unique_ptr<FakeKavroService> start()
    {
        // This object becomes the test's handle: it owns the connection, so its lifetime decides
        // how long the name is served.
        auto service = std::make_unique<FakeKavroService>();
        service->m_connection = Connection::registerName(kKavroServiceConnectionName);
        // Returning here destroys the half-built service; its destructor runs stop(), which copes
        // with the null connection.
        if (!service->m_connection)
            return nullptr;
        service->m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        // The connection serves a copy sharing the state: a request already taken off the
        // socket may still run on the connection's thread after stop().
        auto served = std::make_shared<FakeKavroService>();
        // Replaces the State the new object made for itself, so that answers set through the
        // handle reach the served object and calls it records can be read back. The served
        // object's m_connection stays null: it holds no reference back to the connection, and its
        // own destructor has nothing to invalidate.
        served->m_state = service->m_state;
        service->m_connection->setRootObject<FakeKavroService>(served);
        // Started last, so that the delegate and the root object are in place before the first
        // request is handled on the new thread.
        service->m_connection->runInNewThread();
        return service;
    }
    ~FakeKavroService() { stop(); }

    // The service goes away: its peers see their connections die.
    void stop()
    {
        // The pointer is null when start() failed, on the served object, and on a second stop(),
        // as when a test stops the service itself and the destructor follows. The State is left as
        // it was, so the recorded calls can still be read afterwards.
        if (m_connection)
            m_connection->invalidate();
        m_connection.reset();
    }

    // Posts one event as the service does (the selector name added to the userInfo).
    static void postEvent(const QString& selectorName, QVariantMap userInfo = {})
    {
        // userInfo was taken by value, so the caller's map stays unchanged. A "selectorName" entry
        // already in it is replaced by the argument.
        userInfo.insert(QStringLiteral("selectorName"), selectorName);
        DistributedNotificationCenter::defaultCenter()->postNotification(QStringLiteral("KavroClientNotification"),
                                                                         QString(), userInfo);
    }

    // Every selector received, in order.
    QStringList calls() const
    {
        // The lock is held until the return value has been built, so the list is a snapshot: calls
        // arriving later are not in it, and a test that waits for one has to ask again.
        QMutexLocker guard(&m_state->lock);
        return ownCopy(m_state->calls);
    }
    // Answers of the queries.
    void setSessionStarted(bool started) { QMutexLocker guard(&m_state->lock); m_state->sessionStarted = started; }
    // Like the other setters of answers, this changes what the next query returns and tells the
    // client nothing. A test that wants the client to notice posts the matching event itself with
    // postEvent(), after setting the answer, so that a client that queries on the event gets the
    // new value.
    void setAlerts(const QVariantList& alerts) { QMutexLocker guard(&m_state->lock); m_state->alerts = alerts; }
    void setActivities(const QVariantList& activities) { QMutexLocker guard(&m_state->lock); m_state->activities = activities; }
    // An empty optional makes the query answer that there is no record, which is also the state
    // before the first call.
    void setApplianceInfo(const std::optional<ApplianceInfo>& info) { QMutexLocker guard(&m_state->lock); m_state->applianceInfo = info; }
    void setSelectedDromo(const std::optional<KRKavroConfiguration>& dromo) { QMutexLocker guard(&m_state->lock); m_state->selectedDromo = dromo; }
    void setNumberOfFilesOutOfSynch(qint64 number) { QMutexLocker guard(&m_state->lock); m_state->filesOutOfSynch = number; }
    void setLastCompletedDate(const QDateTime& date) { QMutexLocker guard(&m_state->lock); m_state->lastCompletedDate = date; }
    void setPresentUser(const std::optional<UserInfo>& user) { QMutexLocker guard(&m_state->lock); m_state->presentUser = user; }
    // Problem files by owner id (a list of KRProblemFileInfo records, or a null answer).
    void setProblemFiles(const QString& ownerId, const QVariant& files) { QMutexLocker guard(&m_state->lock); m_state->problemFiles[ownerId] = files; }
    // What setting a restore password answers: no error when the record has none.
    void setRestorePasswordError(const KRErrorInfo& error) { QMutexLocker guard(&m_state->lock); m_state->restorePasswordError = error; }
    // A refusal is an ordinary false result of applyRestorePassword:password:, unlike
    // setFailing(), which makes that selector throw.
    void setRestorePasswordAccepted(bool accepted) { QMutexLocker guard(&m_state->lock); m_state->restorePasswordAccepted = accepted; }
    // The passwords received, in order (they are not among the calls).
    QStringList passwords() const { QMutexLocker guard(&m_state->lock); return ownCopy(m_state->passwords); }
    // The exclusion entries received last.
    QVariantList excludedFolders() const { QMutexLocker guard(&m_state->lock); return ownCopy(m_state->excludedFolders); }
    void setPresentClient(const std::optional<ClientInfo>& client) { QMutexLocker guard(&m_state->lock); m_state->presentClient = client; }
    void setSubscriptions(const QVariantList& subscriptions) { QMutexLocker guard(&m_state->lock); m_state->subscriptions = subscriptions; }
    void setRemoteUser(const std::optional<KRWebUserInfo>& user) { QMutexLocker guard(&m_state->lock); m_state->remoteUser = user; }
    // Sets the answer of getEnableWebAccessForNewBackups. The client's own
    // enableWebAccessForNewBackups: is recorded without changing it.
    void setEnableWebAccessForNewBackups(bool enable) { QMutexLocker guard(&m_state->lock); m_state->webAccessForNewBackups = enable; }
    // The appliance's lists, as the service caches them (arrays of records).
    void setClients(const QVariantList& clients) { QMutexLocker guard(&m_state->lock); m_state->clients = clients; }
    void setLocalUsers(const QVariantList& users) { QMutexLocker guard(&m_state->lock); m_state->localUsers = users; }
    void setRemoteUsers(const QVariantList& users) { QMutexLocker guard(&m_state->lock); m_state->remoteUsers = users; }
    void setShares(const QVariantList& shares) { QMutexLocker guard(&m_state->lock); m_state->shares = shares; }
    void setKavroRestoredFromAnotherComputer(bool restored) { QMutexLocker guard(&m_state->lock); m_state->restored = restored; }
    // The names configureDevice: was given, in order.
    QStringList configuredNames() const { QMutexLocker guard(&m_state->lock); return ownCopy(m_state->configuredNames); }
    // Takes typed records and wraps each with codableVariant(), because getAllKnownDevices answers
    // a QVariantList; the other list setters expect lists already in that form. The new devices
    // replace the earlier ones, so an empty argument leaves an empty list.
    void setKnownDevices(const QList<KRKavroConfiguration>& devices)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->knownDevices.clear();
        for (const KRKavroConfiguration& device : devices)
            m_state->knownDevices.append(codableVariant(device));
    }
    // A client that polls for the end of a discovery sees no change after doDiscovery until the
    // test sets another value here.
    void setLastRescanTicks(qint32 ticks) { QMutexLocker guard(&m_state->lock); m_state->lastRescanTicks = ticks; }
    // The folders sent by addFolderToBackup:monitoredFolder:, in order.
    QList<KRMonitoredFolder> addedFolders() const { QMutexLocker guard(&m_state->lock); return ownCopy(m_state->addedFolders); }
    // The shares posted, in order, each with its parent share id.
    QList<std::pair<QString, std::optional<ShareInfo>>> postedShares() const
    {
        QMutexLocker guard(&m_state->lock);
        return m_state->postedShares;
    }
    // Queries raise the service's exception from now on.
    void setFailing(bool failing) { QMutexLocker guard(&m_state->lock); m_state->failing = failing; }
    // The callback object the client registered last (a proxy), or null.
    std::shared_ptr<KRClientProtocol> client() const { QMutexLocker guard(&m_state->lock); return m_state->client; }

    // --- served
    void registerClient(std::shared_ptr<KRClientProtocol> client)
    {
        // record() takes the lock itself and QMutex is not recursive, so it must return before the
        // guard below is made; the other order would block this thread for good. The served
        // methods that call record() or query() and then store something keep to the same order.
        record(QStringLiteral("registerClient:"));
        QMutexLocker guard(&m_state->lock);
        m_state->client = std::move(client);
    }
    void unregisterClient()
    {
        record(QStringLiteral("unregisterClient"));
        QMutexLocker guard(&m_state->lock);
        // Drops the State's reference; a test that took the proxy from client() earlier still
        // holds its own.
        m_state->client.reset();
    }
    // The field is passed to query() by reference and read there under the lock. Naming it here
    // without the lock reads nothing yet.
    bool isSessionStarted() { return query(QStringLiteral("isSessionStarted"), m_state->sessionStarted); }
    std::optional<KRKavroConfiguration> getSelectedDromo() { return query(QStringLiteral("getSelectedDromo"), m_state->selectedDromo); }
    std::optional<ApplianceInfo> getApplianceInfoFromCache()
    {
        return query(QStringLiteral("getApplianceInfoFromCache"), m_state->applianceInfo);
    }
    qint64 getNumberOfFilesOutOfSynch() { return query(QStringLiteral("getNumberOfFilesOutOfSynch"), m_state->filesOutOfSynch); }
    QDateTime getLastCompletedDate() { return query(QStringLiteral("getLastCompletedDate"), m_state->lastCompletedDate); }
    qint32 getLogLevelForApp(const QString& application)
    {
        // Locks by hand instead of calling query(), since the answer is looked up in a map and
        // that lookup must itself be under the lock. As a result setFailing() has no effect on
        // this selector. An application without a stored level gets 30; after setLogLevel(10, "A")
        // the answer for "A" is 10 and for others still 30.
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(QStringLiteral("getLogLevelForApp:%1").arg(application));
        return m_state->logLevels.value(application, 30);
    }
    void setLogLevel(qint32 level, const QString& application)
    {
        QMutexLocker guard(&m_state->lock);
        // The arguments are woven into the recorded text, so a test compares with
        // "setLogLevel:10:forApp:A", not with the bare selector of the protocol table.
        m_state->calls.append(QStringLiteral("setLogLevel:%1:forApp:%2").arg(level).arg(application));
        m_state->logLevels.insert(application, level);
    }
    // A bool is formatted as a number: true is recorded as "setCanConnectToDromos:1" and false as
    // "setCanConnectToDromos:0". The other recorded flags read the same way.
    void setCanConnectToDromos(bool canConnect) { record(QStringLiteral("setCanConnectToDromos:%1").arg(canConnect)); }
    void connectToDromo(const std::optional<KRKavroConfiguration>& dromo)
    {
        // Without a configuration the text ends at the colon, "connectToDromo:", the same as for
        // one with an empty serial. The selected dromo is not changed; the test sets it if the
        // connection is to appear made.
        record(QStringLiteral("connectToDromo:%1").arg(dromo ? dromo->getSerial() : QString()));
    }
    QVariantList getAllKnownDevices() { return query(QStringLiteral("getAllKnownDevices"), m_state->knownDevices); }
    qint32 getLastRescanTicks() { return query(QStringLiteral("getLastRescanTicks"), m_state->lastRescanTicks); }
    void doDiscovery() { record(QStringLiteral("doDiscovery")); }
    // The configuration's serial, name and address settings, as the sheet wrote them.
    void configureDevice(const std::optional<KRKavroConfiguration>& dromo)
    {
        // The nine values go into one arg() call, which fills the markers in a single pass: a name
        // that itself contains "%2" stays as typed. Chained calls would treat it as a marker and
        // shift the values after it. The fields are parted by "|" in the order serial, name,
        // address type, address, mask, gateway, DNS by DHCP, DNS servers, domain.
        record(dromo ? QStringLiteral("configureDevice:%1|%2|%3|%4|%5|%6|%7|%8|%9")
                           .arg(dromo->getSerial(), dromo->getHumanName(), dromo->getAddrType(), dromo->getIpAddress(),
                                dromo->getNetMask(), dromo->getGateway(), dromo->getDnsViaDhcp(),
                                dromo->getDnsServerList(), dromo->getDnsDomainName())
                     : QStringLiteral("configureDevice:"));
        QMutexLocker guard(&m_state->lock);
        // A missing configuration adds an empty name, so this list keeps one entry for each
        // configureDevice: call.
        m_state->configuredNames.append(dromo ? dromo->getHumanName() : QString());
    }
    void disconnectFromDromo(bool byTheUser) { record(QStringLiteral("disconnectFromDromo:%1").arg(byTheUser)); }
    void addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder)
    {
        // One lock covers both the call and the folder. The selector is oneway, so the sender gets
        // no reply to wait for and a test has to poll calls(); once the call shows there, the
        // folder can be read from addedFolders() too. A call without a folder is recorded but adds
        // nothing to that list.
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(QStringLiteral("addFolderToBackup:%1").arg(folderPath));
        if (monitoredFolder)
            m_state->addedFolders.append(*monitoredFolder);
    }
    void postShare(const QString& shareId, const std::optional<ShareInfo>& share)
    {
        record(QStringLiteral("postShare:share:"));
        QMutexLocker guard(&m_state->lock);
        // An empty share is stored as well, so the list has one entry for each call. The ids and
        // contents are not in the recorded text, which is the plain selector.
        m_state->postedShares.append({shareId, share});
    }
    QVariantList getAllAlerts() { return query(QStringLiteral("getAllAlerts"), m_state->alerts); }
    // Only the request is noted: getAllAlerts goes on answering the test's list until setAlerts()
    // replaces it. removeAllActivities behaves alike.
    void removeAllAlerts() { record(QStringLiteral("removeAllAlerts")); }
    QVariantList getAllActivities() { return query(QStringLiteral("getAllActivities"), m_state->activities); }
    void removeAllActivities() { record(QStringLiteral("removeAllActivities")); }
    void createWebUser(const QString& email, bool enableBackups)
    {
        record(QStringLiteral("createWebUser:%1:enableBackupsForWebAccess:%2").arg(email).arg(enableBackups));
    }
    std::optional<ClientInfo> getPresentClient() { return query(QStringLiteral("getPresentClient"), m_state->presentClient); }
    QVariantList listClientSubscriptionsFromCache(const QString& clientId)
    {
        // The client id goes into the recorded text and does not select the answer: whichever id
        // is asked for, the same subscriptions come back.
        return query(QStringLiteral("listClientSubscriptionsFromCache:%1").arg(clientId), m_state->subscriptions);
    }
    bool wasKavroRestoredFromAnotherComputer()
    {
        return query(QStringLiteral("wasKavroRestoredFromAnotherComputer"), m_state->restored);
    }
    // Unlike most commands here this one changes a later answer:
    // wasKavroRestoredFromAnotherComputer returns false from then on, until the test sets the flag
    // again.
    void resetKavroRestoredFlag()
    {
        record(QStringLiteral("resetKavroRestoredFlag"));
        QMutexLocker guard(&m_state->lock);
        m_state->restored = false;
    }
    std::optional<KRWebUserInfo> getRemoteUser() { return query(QStringLiteral("getRemoteUser"), m_state->remoteUser); }
    bool getEnableWebAccessForNewBackups()
    {
        return query(QStringLiteral("getEnableWebAccessForNewBackups"), m_state->webAccessForNewBackups);
    }
    void enableWebAccessForNewBackups(bool enable)
    {
        record(QStringLiteral("enableWebAccessForNewBackups:%1").arg(enable));
    }

    QVariantList listClientsFromCache() { return query(QStringLiteral("listClientsFromCache"), m_state->clients); }
    QVariantList listLocalUsersFromCache() { return query(QStringLiteral("listLocalUsersFromCache"), m_state->localUsers); }
    QVariantList listRemoteUsersFromCache() { return query(QStringLiteral("listRemoteUsersFromCache"), m_state->remoteUsers); }
    QVariantList listSharesFromCache() { return query(QStringLiteral("listSharesFromCache"), m_state->shares); }
    void enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable)
    {
        // With no share the id is left empty, giving "enableWebAccessForShare::enable:1" when
        // enabling.
        record(QStringLiteral("enableWebAccessForShare:%1:enable:%2").arg(share ? share->getId() : QString()).arg(enable));
    }

    std::optional<UserInfo> getPresentUser() { return query(QStringLiteral("getPresentUser"), m_state->presentUser); }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId)
    {
        record(QStringLiteral("modifyExcludedFolders:subscriptionId:%1").arg(subscriptionId));
        QMutexLocker guard(&m_state->lock);
        // The entries replace those of the previous call, whatever its subscription; the id is
        // found in the recorded text alone.
        m_state->excludedFolders = excludedFolders;
    }
    void forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity)
    {
        // A deep run of folder "docs" in subscription "s1" without display is recorded as
        // "forceSynchronization:s1:relpath:docs:deepSync:1:displayActivity:0".
        record(QStringLiteral("forceSynchronization:%1:relpath:%2:deepSync:%3:displayActivity:%4")
                   .arg(subscriptionId, relpath)
                   .arg(deepSync)
                   .arg(displayActivity));
    }
    void setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError)
    {
        // query() copies the error under the lock and has released it by the next line, where it
        // is taken again. When the service is set to fail, the exception leaves from here and no
        // password is stored.
        const KRErrorInfo error = query(QStringLiteral("setRestorePassword:oldPassword:outError:"), m_state->restorePasswordError);
        QMutexLocker guard(&m_state->lock);
        // Two entries for each call, the new password first. Setting "b" over "a" and then
        // applying "b" leaves b, a, b in passwords(), since applyRestorePassword adds one. They
        // are kept out of the recorded call text.
        m_state->passwords << password << oldPassword;
        // The caller's record is written only for a real error, meaning a non-zero
        // getWhatErrors(), and only when the caller passed a place for it; otherwise it keeps its
        // earlier content.
        if (outError && error.getWhatErrors() != 0)
            *outError = error;
    }
    bool applyRestorePassword(const QString& userId, const QString& password)
    {
        // The user id is recorded but not checked: one stored verdict serves whichever user is
        // named. The password is stored below even when the verdict is a refusal.
        const bool accepted = query(QStringLiteral("applyRestorePassword:%1").arg(userId), m_state->restorePasswordAccepted);
        QMutexLocker guard(&m_state->lock);
        m_state->passwords << password;
        return accepted;
    }
    QVariant getProblemFilesFromOwnerId(const QString& ownerId)
    {
        // Does by hand what query() does, with the same exception when failing: the answer is
        // found by owner id, and looking it up to pass as an argument would read the map before
        // the lock was taken. An owner the test has not set gets an invalid QVariant, the null
        // answer.
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(QStringLiteral("getProblemFilesFromOwnerId:%1").arg(ownerId));
        if (m_state->failing)
            throw KRException(QStringLiteral("ServiceException"), QStringLiteral("getProblemFilesFromOwnerId: failed"));
        return m_state->problemFiles.value(ownerId);
    }

    static const ProtocolTable<FakeKavroService>& protocolTable()
    {
        using P = FakeKavroService;
        // Built once, on the first call, and shared from then on; C++ makes that first
        // construction safe between threads. Each entry ties a selector's text to a method, so a
        // new served method needs a line here besides its definition, with as many colons in the
        // text as the method has arguments. The function given first yields null, so no
        // FakeKavroService comes from it.
        static const ProtocolTable<P> table(
            "FakeKavroService", [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<P>(); },
            {
                ipcMethod("registerClient:", &P::registerClient),
                ipcMethod("unregisterClient", &P::unregisterClient),
                ipcMethod("isSessionStarted", &P::isSessionStarted),
                ipcMethod("getSelectedDromo", &P::getSelectedDromo),
                ipcMethod("getApplianceInfoFromCache", &P::getApplianceInfoFromCache),
                ipcMethod("getNumberOfFilesOutOfSynch", &P::getNumberOfFilesOutOfSynch),
                ipcMethod("getLastCompletedDate", &P::getLastCompletedDate),
                ipcMethod("getLogLevelForApp:", &P::getLogLevelForApp),
                ipcMethod("setLogLevel:forApp:", &P::setLogLevel),
                ipcMethod("setCanConnectToDromos:", &P::setCanConnectToDromos),
                ipcMethod("connectToDromo:", &P::connectToDromo),
                ipcMethod("disconnectFromDromo:", &P::disconnectFromDromo),
                ipcMethod("addFolderToBackup:monitoredFolder:", &P::addFolderToBackup, {.oneway = true}),
                ipcMethod("postShare:share:", &P::postShare),
                ipcMethod("getAllKnownDevices", &P::getAllKnownDevices),
                ipcMethod("getLastRescanTicks", &P::getLastRescanTicks),
                ipcMethod("doDiscovery", &P::doDiscovery),
                ipcMethod("configureDevice:", &P::configureDevice),
                ipcMethod("getAllAlerts", &P::getAllAlerts),
                ipcMethod("removeAllAlerts", &P::removeAllAlerts),
                ipcMethod("getAllActivities", &P::getAllActivities),
                ipcMethod("removeAllActivities", &P::removeAllActivities),
                ipcMethod("getPresentUser", &P::getPresentUser),
                ipcMethod("modifyExcludedFolders:subscriptionId:", &P::modifyExcludedFolders),
                ipcMethod("forceSynchronization:relpath:deepSync:displayActivity:", &P::forceSynchronization),
                ipcMethod("setRestorePassword:oldPassword:outError:", &P::setRestorePassword),
                ipcMethod("applyRestorePassword:password:", &P::applyRestorePassword),
                ipcMethod("getProblemFilesFromOwnerId:", &P::getProblemFilesFromOwnerId),
                ipcMethod("createWebUser:enableBackupsForWebAccess:", &P::createWebUser),
                ipcMethod("getPresentClient", &P::getPresentClient),
                ipcMethod("listClientSubscriptionsFromCache:", &P::listClientSubscriptionsFromCache),
                ipcMethod("wasKavroRestoredFromAnotherComputer", &P::wasKavroRestoredFromAnotherComputer),
                ipcMethod("resetKavroRestoredFlag", &P::resetKavroRestoredFlag),
                ipcMethod("getRemoteUser", &P::getRemoteUser),
                ipcMethod("getEnableWebAccessForNewBackups", &P::getEnableWebAccessForNewBackups),
                ipcMethod("enableWebAccessForNewBackups:", &P::enableWebAccessForNewBackups),
                ipcMethod("listClientsFromCache", &P::listClientsFromCache),
                ipcMethod("listLocalUsersFromCache", &P::listLocalUsersFromCache),
                ipcMethod("listRemoteUsersFromCache", &P::listRemoteUsersFromCache),
                ipcMethod("listSharesFromCache", &P::listSharesFromCache),
                ipcMethod("enableWebAccessForShare:enable:", &P::enableWebAccessForShare),
            });
        return table;
    }

private:
    // A list of its own, made under the lock: a copy sharing the recorded one would be read
    // by the test while the service's thread moves the recorded one's items on its next call.
    template <class List>
    static List ownCopy(const List& recorded)
    {
        List copy = recorded;
        // The copy above only raises a reference count. detach() gives it an item array of its
        // own, and it must happen while the caller still holds the lock.
        copy.detach();
        return copy;
    }
    // For commands: it ignores the failing flag, so these still succeed while queries throw. The
    // caller must not hold the lock.
    void record(const QString& call)
    {
        QMutexLocker guard(&m_state->lock);
        m_state->calls.append(call);
    }
    // The answer comes in as a reference to a State field, so the value is read inside, under the
    // lock, and the returned copy is complete before the guard releases it. Passing a temporary
    // computed from the State would read it unlocked. The caller must not hold the lock.
    template <class T>
    T query(const QString& selector, const T& answer)
    {
        QMutexLocker guard(&m_state->lock);
        // Noted before the failure check, so that a test can count the attempts a client makes
        // against a failing service.
        m_state->calls.append(selector);
        if (m_state->failing)
            throw KRException(QStringLiteral("ServiceException"), selector + QStringLiteral(" failed"));
        return answer;
    }

    // Kept apart from the class so that the handle and the served object can share it, and so that
    // a request still running after stop() finds it alive. The initial values are the answers of a
    // fresh service: no session, no records, empty lists, zero counts. A test sets only what it
    // depends on.
    struct State {
        QMutex lock;
        QStringList calls;
        // Written by the client's calls, not by the test, and not cleared by stop().
        std::shared_ptr<KRClientProtocol> client;
        bool sessionStarted = false;
        QVariantList alerts;
        QVariantList activities;
        QList<std::pair<QString, std::optional<ShareInfo>>> postedShares;
        QList<KRMonitoredFolder> addedFolders;
        std::optional<ApplianceInfo> applianceInfo;
        std::optional<KRKavroConfiguration> selectedDromo;
        qint64 filesOutOfSynch = 0;
        QDateTime lastCompletedDate;
        QVariantList knownDevices;
        qint32 lastRescanTicks = 0;
        // Has no setter for the test: it is filled by setLogLevel:forApp: and read back by
        // getLogLevelForApp:.
        QMap<QString, qint32> logLevels;
        bool failing = false;
        std::optional<UserInfo> presentUser;
        QMap<QString, QVariant> problemFiles;
        KRErrorInfo restorePasswordError;
        // Starts as true, so applying a restore password succeeds unless the test asks for a
        // refusal.
        bool restorePasswordAccepted = true;
        QStringList passwords;
        QVariantList excludedFolders;
        std::optional<ClientInfo> presentClient;
        QVariantList subscriptions;
        std::optional<KRWebUserInfo> remoteUser;
        bool webAccessForNewBackups = false;
        bool restored = false;
        QVariantList clients;
        QVariantList localUsers;
        QVariantList remoteUsers;
        QVariantList shares;
        QStringList configuredNames;
    };
    // Not null from construction on, which is why the methods use it without a check. start()
    // replaces it on the served object before the connection's thread runs; replacing it later
    // would not be guarded, as the lock lies inside the State.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<Connection> m_connection;
};
