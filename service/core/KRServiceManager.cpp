// Creation, start and stop, the client listener, the monitor link and the connect timer.
#include "service/core/KRServiceManager.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRExTimer.h"

#include <QSet>

KR_DEFINE_LOGGER("KRServiceManager")

KRServiceManager* KRServiceManager::getInstance()
{
    static KRServiceManager* instance = new KRServiceManager();
    return instance;
}

KRServiceManager::KRServiceManager() = default;

KRServiceManager::~KRServiceManager() = default;

const ProtocolTable<KRServiceManager>& KRServiceManager::protocolTable()
{
    static const ProtocolTable<KRServiceManager> table = [] {
        QList<IpcMethod> methods;
        QSet<QString> selectors;
        // A selector served by two protocols (purgeDeleted:folderList:) has one handler:
        // the first table's entry holds.
        auto add = [&](const QList<IpcMethod>& more) {
            for (const IpcMethod& method : more)
                if (!selectors.contains(method.selector)) {
                    selectors.insert(method.selector);
                    methods.append(method);
                }
        };
        add(ipcMethodsOf<KRConnectionProtocol, KRServiceManager>());
        add(ipcMethodsOf<SharingClientProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRMonitorManagerDelegateProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRAlertManagerProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRActivityManagerProtocol, KRServiceManager>());
        add(ipcMethodsOf<KRProblemFilesManagerProtocol, KRServiceManager>());
        return ProtocolTable<KRServiceManager>(
            QStringLiteral("KRServiceManager"),
            [](const std::shared_ptr<Connection>&, quint64) { return std::shared_ptr<KRServiceManager>(); },
            methods);
    }();
    return table;
}

void KRServiceManager::notAvailable(const char* operation)
{
    const QString reason = QStringLiteral("%1 is not available").arg(QLatin1String(operation));
    KR_LOG_ERROR(QStringLiteral("KRServiceManager - %1").arg(reason));
    throw KRException(QStringLiteral("ServiceException"), reason);
}

void KRServiceManager::start()
{
    notAvailable("start");
}

void KRServiceManager::stop()
{
    stopDiscovery();
}

void KRServiceManager::stopDiscovery()
{
    if (m_discoveryManager)
        m_discoveryManager->stopDiscovery();
}

void KRServiceManager::doDiscovery()
{
    notAvailable("doDiscovery");
}

qint32 KRServiceManager::addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName)
{
    notAvailable("addDromo");
}
