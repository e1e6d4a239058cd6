/*
 * Opens, holds and closes the session with one appliance in three steps that build on one another:
 * configuration, client, user. The configuration step logs in with the stored private key and
 * yields the session URL that the other two use. Each of those makes sure its record exists on the
 * appliance, then agrees a key by Diffie-Hellman. The records and lists received are kept behind
 * one mutex, which is not held during calls to the appliance, and are read as copies. Failures
 * travel as KRException, and a failed opening drops all that was gathered. Pushed updates later
 * change the same state.
 */
#include "service/core/KRApplianceSessions.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/Base64.h"
#include "core/util/GuidGenerator.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConstants.h"
#include "core/util/KRConversionUtilities.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "service/core/KRClientProxy.h"
#include "service/core/ServiceConfig.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/DHCalculator.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "service/protocol/UserServlet.h"

#include <mutex>

KR_DEFINE_LOGGER("KRServiceManager")

namespace {

const QString kServiceException = QStringLiteral("ServiceException");
const QString kServiceExceptionSpaced = QStringLiteral("Service Exception");
const QString kCommunicationError = QStringLiteral("Communication error with the dromo");
const QString kApplianceResourcePath = QStringLiteral("/Appliance");
// The one fault from getUserInfo() that makes createUser() create the user instead of giving up.
constexpr qint32 kUnknownUserFault = 19;

bool failed(const KRErrorInfo& error)
{
    return error.getWhatErrors() != 0;
}

[[noreturn]] void raise(const QString& reason, const std::optional<KRActivityInfo>& activity = std::nullopt,
                        const QString& name = kServiceException)
{
    // The activity travels in the exception as a map; without one the map is empty and the catcher
    // has only the name and the reason.
    throw KRException(name, reason, activity ? activity->hashtable() : QVariantMap());
}

[[noreturn]] void raiseGeneric(const QString& reason)
{
    // The reason names the call that failed, while the attached activity carries the same general
    // text for all of them.
    raise(reason, KRActivityInfo::connectionErrorActivity(kCommunicationError));
}

void logCaught(const KRException& e)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason()));
}

// The error record a caller asked for, or a local one when it passed none.
KRErrorInfo& errorRecord(KRErrorInfo* outError, KRErrorInfo& local)
{
    // The reference may point at the caller's local record, so that record has to be declared by
    // the caller and outlive its use.
    return outError ? *outError : local;
}

QString publicKeyText(ServiceConfig* config)
{
    return Base64::encode(config->getPublicRSAKey().toUtf8());
}

// One Diffie-Hellman exchange under the bootstrap key, at the servlet's address and on
// its behalf; installs the agreed key in the servlet. Nothing when no key was agreed.
template <class Create>
std::optional<SessionInfo> exchangeKeys(ServletObject& servlet, const QString& identifier, Create create)
{
    SessionFactoryServlet factory;
    DHCalculator calculator;
    // This must come first: it makes this side's half of the exchange, which computeKey() later
    // combines with the appliance's value.
    const QString ourValue = calculator.computeX();
    if (ourValue.isNull()) {
        KR_LOG_ERROR(QStringLiteral("Cannot compute this side's key exchange value"));
        return std::nullopt;
    }
    // Name, address and path are taken from the servlet, so the caller has to set them before the
    // exchange.
    factory.setUserName(servlet.getUserName());
    factory.setKey(SessionFactoryServlet::bootstrapKey());
    factory.setServerIP(servlet.getServerIP());
    factory.setResourcePath(servlet.getResourcePath());
    std::optional<SessionInfo> session = create(factory, identifier, ourValue);
    if (!session)
        return std::nullopt;
    // The appliance's value must be set before the key is computed from it.
    calculator.setKeyExchangeData(session->getKeyExchangeData());
    const QByteArray key = calculator.computeKey();
    if (key.isEmpty()) {
        // A key nobody agreed on would sign every later call wrongly.
        KR_LOG_ERROR(QStringLiteral("The appliance's key exchange value was refused"));
        return std::nullopt;
    }
    // The servlet's key is replaced only now. On the earlier returns it keeps the bootstrap key
    // that its caller installed.
    servlet.setKey(key);
    return session;
}

// Each record under its own id, or under what the key function answers.
template <class R, class Key>
void fill(std::mutex& lock, QMap<QString, R>& cache, const QList<R>& records, Key key)
{
    // One lock spans the whole list, so a reader sees none or all of it. Records are merged into
    // the map without clearing it first, and of two records with the same key the later one wins.
    std::lock_guard guard(lock);
    for (const R& record : records)
        cache.insert(key(record), record);
}

template <class R>
void fill(std::mutex& lock, QMap<QString, R>& cache, const QList<R>& records)
{
    // The lock is left to the other overload, because a std::mutex must not be locked twice by one
    // thread.
    fill(lock, cache, records, [](const R& record) { return record.getId(); });
}

} // namespace

KRApplianceSessions::KRApplianceSessions(ServiceConfig* serviceConfig, ProgressReporter progress)
    : m_serviceConfig(serviceConfig ? serviceConfig : ServiceConfig::getInstance()), m_progress(std::move(progress))
{
    // Without a reporter of its own, the object sends progress to the client proxy. After this
    // m_progress can be called without a test.
    if (!m_progress) {
        m_progress = [](const KRKavroConfiguration& configuration, int percentage) {
            KRClientProxy::getInstance()->serviceInProgressToConnectToDromo(configuration, percentage);
        };
    }
}

KRApplianceSessions::~KRApplianceSessions() = default;

// ---------------------------------------------------------------- whole session

void KRApplianceSessions::startDromoSession(const KRKavroConfiguration* configuration, bool* newSession)
{
    // The local flag lets the code below test *flag even when the caller passed none. The caller's
    // flag is written only by createClient(), so a failure before that leaves it as it was.
    bool localFlag = false;
    bool* flag = newSession ? newSession : &localFlag;
    try {
        if (!configuration)
            raise(QStringLiteral("Invalid Param!"), std::nullopt, kServiceExceptionSpaced);
        // Whatever an earlier session left behind is not this appliance's.
        releaseRecordsAndCaches();
        {
            // The servlets must be in place before the three steps run, since each step fetches
            // them through servlet(), which raises when one is absent. They are new for each
            // opening, so no key or address is carried over from the last one.
            std::lock_guard guard(m_lock);
            m_kavroConfiguration = *configuration;
            m_configServlet = std::make_shared<ConfigServlet>();
            m_clientServlet = std::make_shared<ClientServlet>();
            m_userServlet = std::make_shared<UserServlet>();
        }
        KRErrorInfo error;
        // Most failures leave startConfigSession() as exceptions; this test covers a return
        // without a usable URL.
        const QString url = startConfigSession(*configuration, &error);
        if (url.isEmpty() || failed(error))
            raise(QStringLiteral("Begin Config Session failed!"), std::nullopt, kServiceExceptionSpaced);

        KR_LOG_INFO(QStringLiteral("Start sessions in progress: percentage = 25%."));
        // Progress is told after the configuration step (25) and the client step (50). The end of
        // the user step is not reported here; the caller knows it from the normal return.
        m_progress(*configuration, 25);
        KR_LOG_INFO(QStringLiteral("Session URL: %1").arg(url));

        startClientSession(url, flag, &error);
        if (failed(error))
            raise(QStringLiteral("Begin Client Session failed!"), std::nullopt, kServiceExceptionSpaced);

        KR_LOG_INFO(QStringLiteral("Start sessions in progress: percentage = 50%."));
        m_progress(*configuration, 50);

        // Has to follow the client step: it creates the user through the client servlet's agreed
        // key and goes through the subscriptions loaded there.
        startUserSession(url, &error);
        if (failed(error))
            raise(QStringLiteral("Begin User Session failed!"), std::nullopt, kServiceExceptionSpaced);

        // The figures read at the opening do not count a computer the appliance has just
        // created; they are read again once the opening's calls are all made, so that the
        // appliance sees those calls in the order it expects.
        if (*flag)
            refreshApplianceInfo();
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Expception caught. Name = %1. Reason = %2.").arg(e.name(), e.reason()));
        // Everything is dropped before the exception goes on, so the caller never finds a
        // half-open session in the getters.
        releaseServlets();
        releaseRecordsAndCaches();
        throw;
    }
}

void KRApplianceSessions::stopDromoSession()
{
    try {
        KR_LOG_INFO(QStringLiteral("Begin stopDromoSession"));
        // The three stops only drop local state; no call is made to the appliance. Each takes the
        // lock for itself, so it must not be held here.
        stopConfigSession();
        stopClientSession();
        stopUserSession();
        {
            std::lock_guard guard(m_lock);
            m_kavroConfiguration.reset();
        }
        KR_LOG_INFO(QStringLiteral("End stopDromoSession"));
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2.").arg(e.name(), e.reason()));
    }
}

// ---------------------------------------------------------------- configuration session

QString KRApplianceSessions::startConfigSession(const KRKavroConfiguration& configuration, KRErrorInfo* outError)
{
    KRErrorInfo local;
    KRErrorInfo& error = errorRecord(outError, local);
    try {
        error = KRErrorInfo();
        const std::shared_ptr<ConfigServlet> config = servlet(&KRApplianceSessions::m_configServlet);
        const QString address = configuration.getIpAddress();
        const QString serial = configuration.getSerial();

        // The key is looked up by serial and by the current user's name, so a key stored for
        // another user of this computer does not count.
        const QByteArray key = m_serviceConfig->getPrivateKeyForDromo(serial, KRComputerUtils::getUserName());
        if (key.isEmpty())
            raise(QStringLiteral("Could not retrieve privateKey"));
        // Each servlet signs on under a different name: this one under the serial, the client
        // servlet under the client id, the user servlet under the user id.
        config->setUserName(serial);
        config->setKey(key);
        config->setServerIP(address);
        config->setResourcePath(kApplianceResourcePath);

        const QVariant versions = config->listProtocolVersions(&error);
        if (failed(error))
            raiseGeneric(QStringLiteral("Method config.listProtocolVersions failed."));

        const QString url = config->getSession(&error).toString();
        if (failed(error) || url.isEmpty())
            raiseGeneric(QStringLiteral("Method login.getSession failed."));
        // From here on this servlet's calls go to the session's URL.
        config->setUrlAsString(url);

        QStringList applianceVersions;
        for (const QVariant& version : versions.toList())
            applianceVersions << version.toString();
        // The versions are compared as exact text, so "3" would not match "3.0".
        if (!applianceVersions.contains(kKavroServiceSupportedProtocol)) {
            // The arguments are the supported version, the appliance's versions joined by commas
            // and, if there is one, the update URL. With 4 supported here and an appliance listing
            // 2 and 3, they begin with "4" and "2,3".
            QVariantList arguments{kKavroServiceSupportedProtocol, applianceVersions.join(QLatin1Char(','))};
            // Only passed on to the user; the service never fetches it.
            if (!configuration.getUpdateUrl().isEmpty())
                arguments << configuration.getUpdateUrl();
            raise(QStringLiteral("The selected Dromo doesn't support protocol %1.\nDromo's protocols: %2")
                      .arg(kKavroServiceSupportedProtocol, applianceVersions.join(QLatin1Char(','))),
                  KRActivityInfo::activityInfoWithClassId(ConnectionError_UpgradeRequired, arguments));
        }

        const std::optional<ApplianceInfo> applianceInfo = config->getApplianceInfo(&error);
        // This is the one successful way out. An answer counts only if it is present and came
        // without an error; the code below it always raises.
        if (applianceInfo && !failed(error)) {
            std::lock_guard guard(m_lock);
            m_applianceInfo = applianceInfo;
            return url;
        }
        // A refused sign-on is told apart from other failures by the fault text, in any letter
        // case, so that the user gets the matching message. The two earlier calls report their
        // failures as communication errors.
        if (error.getXMLRPCFaultString().contains(QStringLiteral("AuthenticationFailed"), Qt::CaseInsensitive))
            raise(QStringLiteral("Authentication failed"),
                  KRActivityInfo::activityInfoWithClassId(ConnectionError_AuthenticationFailed));
        raiseGeneric(QStringLiteral("Method config.getApplianceInfo failed."));
    } catch (const KRException& e) {
        logCaught(e);
        throw;
    }
}

void KRApplianceSessions::stopConfigSession()
{
    try {
        KR_LOG_INFO(QStringLiteral("Begin stopConfigSession."));
        {
            // Dropping the pointer does not cut off a call in progress: whoever fetched the
            // servlet holds a shared pointer, and the object goes when the last one is released.
            std::lock_guard guard(m_lock);
            m_configServlet.reset();
            m_applianceInfo.reset();
            m_clients.clear();
            m_localUsers.clear();
            m_remoteUsers.clear();
        }
        KR_LOG_INFO(QStringLiteral("End stopConfigSession."));
    } catch (const KRException& e) {
        KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1. Reason = %2.").arg(e.name(), e.reason()));
    }
}

// ---------------------------------------------------------------- client session

void KRApplianceSessions::startClientSession(const QString& url, bool* newSession, KRErrorInfo* outError)
{
    KRErrorInfo local;
    KRErrorInfo& error = errorRecord(outError, local);
    bool localFlag = false;
    bool* flag = newSession ? newSession : &localFlag;
    try {
        error = KRErrorInfo();
        const std::shared_ptr<ConfigServlet> config = servlet(&KRApplianceSessions::m_configServlet);
        const std::shared_ptr<ClientServlet> client = servlet(&KRApplianceSessions::m_clientServlet);
        const QString computerName = KRComputerUtils::getMachineName();

        QString clientId = m_serviceConfig->getClientId();
        // The id is made once and saved, since the appliance recognises this computer by it. With
        // a new id at each start, the computer would be registered as another client every time.
        if (clientId.isEmpty()) {
            clientId = GuidGenerator::generate();
            m_serviceConfig->setClientId(clientId);
            m_serviceConfig->save();
        }
        client->setUserName(clientId);
        // The bootstrap key is a placeholder: no call is made on this servlet until
        // createClientSession() has put the agreed key in its place.
        client->setKey(SessionFactoryServlet::bootstrapKey());
        client->setUrlAsString(url);

        const std::optional<QList<ClientInfo>> clients = config->listClients(&error);
        if (failed(error) || !clients)
            raiseGeneric(QStringLiteral("Method config.listClients failed."));

        const std::optional<ClientInfo> clientInfo = createClient(computerName, clientId, *clients, flag, &error);
        if (failed(error) || !clientInfo)
            raiseGeneric(QStringLiteral("Error calling createClient"));
        {
            // The record must be stored before the next step, because createClientSession() reads
            // the client id from it.
            std::lock_guard guard(m_lock);
            m_clientInfo = clientInfo;
        }

        const std::optional<SessionInfo> sessionInfo = createClientSession();
        // An empty result means that no key was agreed; a failed synchronization request raises by
        // itself.
        if (!sessionInfo)
            raiseGeneric(QStringLiteral("Error calling createClientSession"));
        {
            std::lock_guard guard(m_lock);
            m_clientSessionInfo = sessionInfo;
        }

        // A client that was just created has already sent its current values. One the appliance
        // knew may hold an old name, protocol version, public key or time zone, so these are sent
        // again.
        if (!*flag) {
            ClientInfo update = *clientInfo;
            update.setAction(2);
            update.setName(computerName);
            update.setProtocolVersion(kKavroServiceSupportedProtocol);
            update.setPublicKey(publicKeyText(m_serviceConfig));
            update.setKeyExchangeData(sessionInfo->getKeyExchangeData());
            update.setTimezone(KRConversionUtilities::abbreviatedTimezone());
            {
                std::lock_guard guard(m_lock);
                // Stored before the call, so the getters show these values even if the appliance
                // refuses the update.
                m_clientInfo = update;
            }
            KR_LOG_INFO(QStringLiteral("Updating client %1.").arg(update.description()));
            client->setClientInfo(&update, &error);
            if (failed(error)) {
                KR_LOG_ERROR(QStringLiteral("Failed to update the client"));
                // A failed update does not end the session. The error is cleared because later
                // checks, up to the one in startDromoSession(), read the same record.
                error = KRErrorInfo();
            }
        }

        // Listed a second time because the first list was taken before this computer was created
        // or updated on the appliance.
        const std::optional<QList<ClientInfo>> listed = config->listClients(&error);
        if (failed(error) || !listed)
            raiseGeneric(QStringLiteral("Method config.listClients failed."));
        fill(m_lock, m_clients, *listed);

        // These are needed in the user step, which looks for the share of each subscription.
        const std::optional<QList<SubscriptionInfo>> subscriptions = client->listClientSubscriptions(clientId, &error);
        if (failed(error) || !subscriptions)
            raiseGeneric(QStringLiteral("Method client.listClientSubscriptions failed."));
        fill(m_lock, m_subscriptions, *subscriptions);

        const std::optional<QList<MonitorInfo>> monitors = client->listMonitors(&error);
        if (failed(error) || !monitors)
            raiseGeneric(QStringLiteral("Method client.listMonitors failed."));
        fill(m_lock, m_monitors, *monitors);
    } catch (const KRException& e) {
        logCaught(e);
        throw;
    }
}

void KRApplianceSessions::refreshApplianceInfo()
{
    // Without fresh figures they stay as they were.
    const std::shared_ptr<ConfigServlet> config = getConfigServlet();
    if (!config)
        return;
    KRErrorInfo error;
    const std::optional<ApplianceInfo> applianceInfo = config->getApplianceInfo(&error);
    // A failure is only logged, since the session is open by now and the earlier figures can still
    // be used.
    if (!applianceInfo || failed(error)) {
        KR_LOG_WARN(QStringLiteral("Method config.getApplianceInfo failed after the client was created."));
        return;
    }
    std::lock_guard guard(m_lock);
    m_applianceInfo = applianceInfo;
}

void KRApplianceSessions::stopClientSession()
{
    try {
        KR_LOG_INFO(QStringLiteral("Begin stopClientSession"));
        {
            std::lock_guard guard(m_lock);
            m_clientServlet.reset();
            m_clientInfo.reset();
            m_clientSessionInfo.reset();
            m_subscriptions.clear();
            m_monitors.clear();
        }
        KR_LOG_INFO(QStringLiteral("End stopClientSession"));
    } catch (const KRException& e) {
        logCaught(e);
    }
}

std::optional<ClientInfo> KRApplianceSessions::createClient(const QString& clientName, const QString& clientId,
                                                            const QList<ClientInfo>& clients, bool* newSession,
                                                            KRErrorInfo* outError)
{
    KR_LOG_INFO(QStringLiteral("clientName = %1, clientId = %2").arg(clientName, clientId));
    bool localFlag = false;
    bool* flag = newSession ? newSession : &localFlag;
    for (const ClientInfo& known : clients) {
        // Letter case is ignored, so "AB-1" matches "ab-1". The appliance's own record is
        // returned, with its spelling of the id, and nothing is created.
        if (known.caseInsensitiveEqualsId(clientId)) {
            *flag = false;
            return known;
        }
    }

    ClientInfo record;
    record.setId(clientId);
    record.setName(clientName);
    record.setPlatform(kKavroPlatform);
    record.setProtocolVersion(kKavroServiceSupportedProtocol);
    record.setPublicKey(publicKeyText(m_serviceConfig));
    record.setTimezone(KRConversionUtilities::abbreviatedTimezone());
    KR_LOG_INFO(QStringLiteral("Creating client %1.").arg(record.description()));

    KRErrorInfo local;
    KRErrorInfo& error = errorRecord(outError, local);
    // The call gets its own error record, so the caller's is written only on failure.
    KRErrorInfo callError;
    const std::shared_ptr<ConfigServlet> config = getConfigServlet();
    if (!config) {
        // The configuration servlet is gone if the session was stopped meanwhile; this gives the
        // caller an error to test, though no call was made.
        error = KRErrorInfo::errorInfoWithOtherError(-1);
        KR_LOG_ERROR(QStringLiteral("Error calling clientCreate"));
        return std::nullopt;
    }
    config->clientCreate(clientId, &record, &callError);
    if (failed(callError)) {
        error = callError;
        KR_LOG_ERROR(QStringLiteral("Error calling clientCreate"));
        return std::nullopt;
    }
    KR_LOG_INFO(QStringLiteral("Client was not connected to this Dromo or the Dromo was reseted."));
    *flag = true;
    // This is the record as it was sent, not one read back from the appliance.
    return record;
}

std::optional<SessionInfo> KRApplianceSessions::createClientSession()
{
    const std::shared_ptr<ClientServlet> client = getClientServlet();
    const std::optional<ClientInfo> clientInfo = getClientInfo();
    // Nothing can be agreed without a servlet and a record, as after stopClientSession().
    if (!client || !clientInfo)
        return std::nullopt;
    std::optional<SessionInfo> session =
        exchangeKeys(*client, clientInfo->getId(), [](SessionFactoryServlet& f, const QString& id, const QString& x) {
            return f.createClientSession(id, x);
        });
    if (!session)
        return std::nullopt;

    KRErrorInfo error;
    // Must follow the exchange, because this is the first call made under the agreed key. Its
    // failure raises, while a failed exchange returns nothing.
    client->requestSynchronization(&error);
    if (failed(error))
        raise(QStringLiteral("Error calling requestSynchronization"),
              KRActivityInfo::connectionErrorActivity(QStringLiteral("Method client.requestSynchronization failed.")));
    return session;
}

// ---------------------------------------------------------------- user session

void KRApplianceSessions::startUserSession(const QString& url, KRErrorInfo* outError)
{
    KRErrorInfo local;
    KRErrorInfo& error = errorRecord(outError, local);
    try {
        error = KRErrorInfo();
        // All three are fetched at the start: a missing one raises before any call is made, and
        // the pointers keep the servlets alive to the end of the method, even if the session is
        // stopped on another thread.
        const std::shared_ptr<ConfigServlet> config = servlet(&KRApplianceSessions::m_configServlet);
        const std::shared_ptr<ClientServlet> client = servlet(&KRApplianceSessions::m_clientServlet);
        const std::shared_ptr<UserServlet> user = servlet(&KRApplianceSessions::m_userServlet);
        const QString clientId = m_serviceConfig->getClientId();
        const QString userName = KRComputerUtils::getUserName();

        QString userId = m_serviceConfig->getUserId(userName);
        // As with the client id, the user id is made once and saved, so that createUser() finds
        // the same user on the appliance next time.
        if (userId.isEmpty()) {
            userId = GuidGenerator::generate();
            m_serviceConfig->addUser(userName, userId);
            m_serviceConfig->save();
        }
        user->setUserName(userId);
        user->setKey(SessionFactoryServlet::bootstrapKey());
        user->setUrlAsString(url);

        const std::optional<UserInfo> userInfo = createUser(userName, userId, clientId, dromoSerial(), &error);
        if (failed(error) || !userInfo)
            raiseGeneric(QStringLiteral("Error calling createUser"));
        {
            // createUserSession() reads the user id from this record, so it is stored first.
            std::lock_guard guard(m_lock);
            m_userInfo = userInfo;
        }

        const std::optional<SessionInfo> sessionInfo = createUserSession();
        if (!sessionInfo)
            raiseGeneric(QStringLiteral("Error calling createUserSession"));
        {
            std::lock_guard guard(m_lock);
            m_userSessionInfo = sessionInfo;
        }

        const std::optional<QList<UserInfo>> localUsers = config->listLocalUsers(&error);
        if (failed(error) || !localUsers)
            raiseGeneric(QStringLiteral("Method config.listLocalUsers failed."));
        fill(m_lock, m_localUsers, *localUsers);

        const std::optional<QList<UserInfo>> remoteUsers = config->listRemoteUsers(&error);
        if (failed(error) || !remoteUsers)
            raiseGeneric(QStringLiteral("Method config.listRemoteUsers failed."));
        // Remote users are kept under their e-mail address, not their id. setRemoteUser() uses the
        // same key, so a pushed record replaces the one listed here.
        fill(m_lock, m_remoteUsers, *remoteUsers, [](const UserInfo& user) { return user.getEmail(); });

        const std::optional<QList<ShareInfo>> shares = user->listShares(&error);
        if (failed(error) || !shares)
            raiseGeneric(QStringLiteral("Method user.listShares failed."));
        fill(m_lock, m_userShares, *shares);

        // Subscribed shares that the user's own list lacks are fetched one by one. With
        // subscriptions to shares A and B and a list holding only A, just B is requested. The loop
        // runs over a copy, so the lock is free during the calls.
        for (const SubscriptionInfo& subscription : getSubscriptions()) {
            const QString shareId = subscription.getShareId();
            // The shares are read again in each round, so two subscriptions to one missing share
            // request it once if the first request succeeds.
            if (getUserShares().contains(shareId))
                continue;
            KR_LOG_INFO(QStringLiteral("Share with ID = %1 not found in shares list. Requesting it.").arg(shareId));
            // With a separate error record, a share that cannot be fetched is logged and left out
            // without failing the user session.
            KRErrorInfo shareError;
            const std::optional<ShareInfo> share = client->getShareInfo(shareId, &shareError);
            if (share && !failed(shareError)) {
                std::lock_guard guard(m_lock);
                m_userShares.insert(shareId, *share);
            } else {
                KR_LOG_ERROR(QStringLiteral("Unable to get info for share with ID = %1").arg(shareId));
            }
        }
    } catch (const KRException& e) {
        logCaught(e);
        throw;
    }
}

void KRApplianceSessions::stopUserSession()
{
    try {
        KR_LOG_INFO(QStringLiteral("Begin stopUserSession"));
        {
            std::lock_guard guard(m_lock);
            // The client and configuration servlets are left alone, so this step can be stopped by
            // itself.
            m_userServlet.reset();
            m_userInfo.reset();
            m_userSessionInfo.reset();
            m_userShares.clear();
        }
        KR_LOG_INFO(QStringLiteral("End stopUserSession"));
    } catch (const KRException& e) {
        logCaught(e);
    }
}

std::optional<UserInfo> KRApplianceSessions::createUser(const QString& userName, const QString& userId,
                                                        const QString& clientId, const QString& dromoSerial,
                                                        KRErrorInfo* outError)
{
    KR_LOG_INFO(QStringLiteral("userName = %1, userId = %2, clientId = %3, dromoSerial = %4")
                    .arg(userName, userId, clientId, dromoSerial));
    KRErrorInfo local;
    KRErrorInfo& error = errorRecord(outError, local);
    const std::shared_ptr<ConfigServlet> config = getConfigServlet();
    const std::shared_ptr<ClientServlet> client = getClientServlet();
    if (!config || !client) {
        error = KRErrorInfo::errorInfoWithOtherError(-1);
        return std::nullopt;
    }

    KRErrorInfo callError;
    const std::optional<UserInfo> known = config->getUserInfo(userId, &callError);
    // Without an error the answer is returned as it is, even if empty; startUserSession() treats
    // an empty one as a failure.
    if (!failed(callError))
        return known;
    // Creating the user is right only when the appliance says it does not know the id. After any
    // other fault the user may well exist, so the error is handed back.
    if (callError.getXMLRPCFaultCode() != kUnknownUserFault) {
        error = callError;
        return std::nullopt;
    }
    if (known)
        return known;

    UserInfo record;
    record.setName(userName);
    record.setId(userId);
    record.setPublicKey(publicKeyText(m_serviceConfig));
    record.setClientId(clientId);
    record.setEmail(QStringLiteral(""));
    record.setDromoId(dromoSerial);
    // The record still holds the unknown-user fault from the lookup, which must not be taken for
    // the result of the creation.
    callError = KRErrorInfo();
    // The user is created through the client servlet, which is why the client session has to be
    // open first.
    client->userCreateLocal(&record, &callError);
    if (failed(callError)) {
        error = callError;
        KR_LOG_ERROR(QStringLiteral("Error calling userCreateLocal"));
        return std::nullopt;
    }
    return record;
}

std::optional<SessionInfo> KRApplianceSessions::createUserSession()
{
    const std::shared_ptr<UserServlet> user = getUserServlet();
    const std::optional<UserInfo> userInfo = getUserInfo();
    if (!user || !userInfo)
        return std::nullopt;
    // Unlike the client's session, this one asks for no synchronization after the exchange.
    return exchangeKeys(*user, userInfo->getId(), [](SessionFactoryServlet& f, const QString& id, const QString& x) {
        return f.createUserSession(id, x);
    });
}

// ---------------------------------------------------------------- state

template <class Servlet>
std::shared_ptr<Servlet> KRApplianceSessions::servlet(const std::shared_ptr<Servlet> KRApplianceSessions::*member) const
{
    std::lock_guard guard(m_lock);
    // The member pointer chooses the servlet, so one function serves all three steps. The copy is
    // taken under the lock and stays valid after it is released.
    std::shared_ptr<Servlet> found = this->*member;
    if (!found)
        raise(QStringLiteral("No session is being opened"));
    return found;
}

void KRApplianceSessions::releaseServlets()
{
    std::lock_guard guard(m_lock);
    m_configServlet.reset();
    m_clientServlet.reset();
    m_userServlet.reset();
}

void KRApplianceSessions::releaseRecordsAndCaches()
{
    // The servlets are not touched here; startDromoSession() replaces them itself, and its failure
    // path calls releaseServlets() as well.
    std::lock_guard guard(m_lock);
    m_kavroConfiguration.reset();
    m_applianceInfo.reset();
    m_clientInfo.reset();
    m_clientSessionInfo.reset();
    m_userInfo.reset();
    m_userSessionInfo.reset();
    m_clients.clear();
    m_localUsers.clear();
    m_remoteUsers.clear();
    m_subscriptions.clear();
    m_monitors.clear();
    m_userShares.clear();
}

QString KRApplianceSessions::dromoSerial() const
{
    std::lock_guard guard(m_lock);
    // A null string when no appliance is set.
    return m_kavroConfiguration ? m_kavroConfiguration->getSerial() : QString();
}

// Each reader makes its copy while the lock is held, so changing the result does not change the
// session. Two readers called in turn may see different moments.
#define KR_SESSION_READER(TYPE, NAME, MEMBER) \
    TYPE KRApplianceSessions::NAME() const    \
    {                                         \
        std::lock_guard guard(m_lock);        \
        return MEMBER;                        \
    }
KR_SESSION_READER(std::shared_ptr<ConfigServlet>, getConfigServlet, m_configServlet)
KR_SESSION_READER(std::shared_ptr<ClientServlet>, getClientServlet, m_clientServlet)
KR_SESSION_READER(std::shared_ptr<UserServlet>, getUserServlet, m_userServlet)
KR_SESSION_READER(std::optional<ApplianceInfo>, getApplianceInfo, m_applianceInfo)
KR_SESSION_READER(std::optional<ClientInfo>, getClientInfo, m_clientInfo)
KR_SESSION_READER(std::optional<SessionInfo>, getClientSessionInfo, m_clientSessionInfo)
KR_SESSION_READER(std::optional<UserInfo>, getUserInfo, m_userInfo)
KR_SESSION_READER(std::optional<SessionInfo>, getUserSessionInfo, m_userSessionInfo)
using ClientMap = QMap<QString, ClientInfo>;
using UserMap = QMap<QString, UserInfo>;
using SubscriptionMap = QMap<QString, SubscriptionInfo>;
using MonitorMap = QMap<QString, MonitorInfo>;
using ShareMap = QMap<QString, ShareInfo>;
// The maps go in under alias names because the comma in QMap<QString, ClientInfo> would split the
// macro's arguments.
KR_SESSION_READER(ClientMap, getClients, m_clients)
KR_SESSION_READER(UserMap, getLocalUsers, m_localUsers)
KR_SESSION_READER(UserMap, getRemoteUsers, m_remoteUsers)
KR_SESSION_READER(SubscriptionMap, getSubscriptions, m_subscriptions)
KR_SESSION_READER(MonitorMap, getMonitors, m_monitors)
KR_SESSION_READER(ShareMap, getUserShares, m_userShares)
#undef KR_SESSION_READER

// ---------------------------------------------------------------- pushed updates

std::optional<SubscriptionInfo> KRApplianceSessions::subscriptionForId(const QString& subscriptionId) const
{
    std::lock_guard guard(m_lock);
    // The search is done under the lock, which spares the caller the copy of the whole map that
    // getSubscriptions() makes.
    const auto it = m_subscriptions.constFind(subscriptionId);
    if (it == m_subscriptions.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<ShareInfo> KRApplianceSessions::shareForId(const QString& shareId) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_userShares.constFind(shareId);
    if (it == m_userShares.constEnd())
        return std::nullopt;
    return *it;
}

void KRApplianceSessions::setSubscription(const SubscriptionInfo& subscription)
{
    std::lock_guard guard(m_lock);
    // Adds a new subscription or replaces the one with the same id.
    m_subscriptions.insert(subscription.getId(), subscription);
}

std::optional<SubscriptionInfo> KRApplianceSessions::removeSubscription(const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    const auto it = m_subscriptions.constFind(subscriptionId);
    if (it == m_subscriptions.constEnd())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator. The caller gets the removed record
    // and can still read its share id; an unknown id gives nothing.
    SubscriptionInfo removed = *it;
    m_subscriptions.erase(it);
    return removed;
}

void KRApplianceSessions::setShare(const ShareInfo& share)
{
    std::lock_guard guard(m_lock);
    m_userShares.insert(share.getId(), share);
}

void KRApplianceSessions::removeShare(const QString& shareId)
{
    std::lock_guard guard(m_lock);
    // An unknown id is no error; the map stays as it was.
    m_userShares.remove(shareId);
}

void KRApplianceSessions::setApplianceInfo(const ApplianceInfo& applianceInfo)
{
    std::lock_guard guard(m_lock);
    // Replaces the figures from the opening or from refreshApplianceInfo(); the last writer wins.
    m_applianceInfo = applianceInfo;
}

void KRApplianceSessions::setMonitor(const MonitorInfo& monitor)
{
    std::lock_guard guard(m_lock);
    m_monitors.insert(monitor.getId(), monitor);
}

void KRApplianceSessions::removeMonitor(const QString& monitorId)
{
    std::lock_guard guard(m_lock);
    m_monitors.remove(monitorId);
}

void KRApplianceSessions::setLocalUser(const UserInfo& user)
{
    std::lock_guard guard(m_lock);
    m_localUsers.insert(user.getId(), user);
}

void KRApplianceSessions::setRemoteUser(const UserInfo& user)
{
    std::lock_guard guard(m_lock);
    m_remoteUsers.insert(user.getEmail(), user);
}

void KRApplianceSessions::setClient(const ClientInfo& client)
{
    std::lock_guard guard(m_lock);
    m_clients.insert(client.getId(), client);
}

void KRApplianceSessions::setPresentRecords(const std::optional<UserInfo>& user, const std::optional<ClientInfo>& client)
{
    std::lock_guard guard(m_lock);
    // Both are replaced under one lock, and an empty argument clears its record instead of leaving
    // the old one.
    m_userInfo = user;
    m_clientInfo = client;
}
