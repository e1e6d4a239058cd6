/*
 * Publishes one object under a connection name ending in the user's id, through which a client
 * reads and writes the pulsation setting and reports that it has opened. The setting itself lives
 * in KRPreferencesManager. The state kept here is the connection and a flag that remembers a
 * request to open the preferences window until a client reports in; word to the client goes out as
 * distributed notifications.
 */
#include "statusitem/KRDOServer.h"

#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLog.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "statusitem/KRPreferencesManager.h"

#include <cstdlib>
#include <unistd.h>

KR_DEFINE_LOGGER("KRDOServer")

std::shared_ptr<KRDOServer> KRDOServer::getInstance()
{
    static const std::shared_ptr<KRDOServer> instance = [] {
        // Registration needs shared_from_this(), which works only once a shared_ptr owns the
        // object, so it follows construction and is not part of the constructor.
        std::shared_ptr<KRDOServer> server(new KRDOServer);
        if (!server->startClientListener()) {
            KR_LOG_FATAL(QStringLiteral("KavroStatusItem DOServer could not register the client listener."));
            std::exit(0);
        }
        return server;
    }();
    return instance;
}

QString KRDOServer::connectionName()
{
    return kKavroStatusItemConnectionNamePrefix + QString::number(::getuid());
}

bool KRDOServer::startClientListener()
{
    std::shared_ptr<Connection> connection = Connection::registerName(connectionName());
    if (!connection)
        return false;
    connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->setRootObject<KRStatusbarPreferencesProtocol>(shared_from_this());
    m_connection = connection;
    return true;
}

qint32 KRDOServer::pulsationState()
{
    return KRPreferencesManager::getInstance()->pulsationState();
}

void KRDOServer::setPulsationState(qint32 state)
{
    KRPreferencesManager::getInstance()->setPulsationState(state);
}

void KRDOServer::clientOpened()
{
    // A client that was not yet running missed the first post, so a pending request is posted
    // again. Clearing the flag makes this happen once per request.
    if (!_requestOpenPreferencesWindow)
        return;
    postNotificationShouldOpenPreferencesWindow();
    _requestOpenPreferencesWindow = false;
}

void KRDOServer::setRequestOpenPreferencesWindow(bool request)
{
    // The post reaches a client that is already running; a set flag covers one that starts later.
    _requestOpenPreferencesWindow = request;
    postNotificationShouldOpenPreferencesWindow();
}

// Both go only to this user's own observers: the client of this session.
void KRDOServer::postNotificationShouldOpenPreferencesWindow()
{
    DistributedNotificationCenter::defaultCenter()->postNotification(
        kKavroShouldOpenPrefsWindowNotifPrefix + QString::number(::getuid()), {}, {}, QList<uid_t>{::getuid()});
}

void KRDOServer::postNotificationShouldAdjustPulsationState()
{
    DistributedNotificationCenter::defaultCenter()->postNotification(
        kKavroShouldAdjustPulsationPrefsNotifPrefix + QString::number(::getuid()), {}, {},
        QList<uid_t>{::getuid()});
}
