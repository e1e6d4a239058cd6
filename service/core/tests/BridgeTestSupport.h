#pragma once

// Fixtures of the bridge tests, shared with their peer program (service_bridge_peer):
// a small registration protocol served by the test in place of the service, and the
// peer process.

#include "core/protocols/KRClientProtocol.h"
#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRStatusBarManager.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QDeadlineTimer>

#include <optional>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

inline const QString kBridgeTestName = QStringLiteral("KavroBridgeTest");

// What the desktop programs hand to the service, as the test's server receives it.
class BridgeRegistrarProtocol {
public:
    virtual ~BridgeRegistrarProtocol() = default;
    virtual void registerClient(std::shared_ptr<KRClientProtocol> client) = 0;
    virtual void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> object, const QString& uid) = 0;
    static const ProtocolTable<BridgeRegistrarProtocol>& protocolTable();
};

class BridgeRegistrarProxy : public BridgeRegistrarProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    void registerClient(std::shared_ptr<KRClientProtocol> client) override
    {
        send(&BridgeRegistrarProtocol::registerClient, client);
    }
    void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> object, const QString& uid) override
    {
        send(&BridgeRegistrarProtocol::registerStatusbarObject, object, uid);
    }
};

inline const ProtocolTable<BridgeRegistrarProtocol>& BridgeRegistrarProtocol::protocolTable()
{
    static const ProtocolTable<BridgeRegistrarProtocol> table(
        "BridgeRegistrarProtocol", ipcProxyFactory<BridgeRegistrarProxy>(),
        {
            ipcMethod("registerClient:", &BridgeRegistrarProtocol::registerClient),
            ipcMethod("registerStatusbarObject:withUID:", &BridgeRegistrarProtocol::registerStatusbarObject,
                      {.uidArgument = 1}),
        });
    return table;
}

// The test's server: hands what it receives to the bridges given.
class BridgeRegistrar : public BridgeRegistrarProtocol {
public:
    BridgeRegistrar(KRClientProxy* clientBridge, KRStatusBarManager* statusBarBridge)
        : m_clientBridge(clientBridge), m_statusBarBridge(statusBarBridge)
    {
    }
    void registerClient(std::shared_ptr<KRClientProtocol> client) override { m_clientBridge->registerClient(client); }
    void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> object, const QString& uid) override
    {
        m_statusBarBridge->registerStatusbarObject(object, uid);
    }

    // Serves it under kBridgeTestName on a connection thread; null when the name is taken.
    static std::shared_ptr<Connection> serve(KRClientProxy* clientBridge, KRStatusBarManager* statusBarBridge)
    {
        auto server = Connection::registerName(kBridgeTestName);
        if (!server)
            return nullptr;
        server->setRootObject<BridgeRegistrarProtocol>(std::make_shared<BridgeRegistrar>(clientBridge, statusBarBridge));
        server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        server->runInNewThread();
        return server;
    }

private:
    KRClientProxy* m_clientBridge;
    KRStatusBarManager* m_statusBarBridge;
};

// The peer program, started as the test's user or dropped to another uid; it prints
// "ready" once set up, then one line per thing it receives.
class BridgePeer {
public:
    explicit BridgePeer(const QStringList& arguments, std::optional<uid_t> dropUid = std::nullopt)
    {
        ChildProcess::Options options;
        options.dropUid = dropUid;
        m_ready = m_process.start(QStringLiteral(KAVRO_BINARY_DIR "/service/service_bridge_peer"), arguments, options) &&
                  readLine() == QLatin1String("ready");
    }
    ~BridgePeer() { kill(); }

    bool isReady() const { return m_ready; }
    // The next line, or a null text after the time-out.
    QString readLine(int milliseconds = 5000)
    {
        const QByteArray line = m_process.readLine(testBudget(milliseconds));
        return line.isNull() ? QString() : QString::fromUtf8(line).trimmed();
    }
    void kill()
    {
        if (m_process.signal(SIGKILL))
            m_process.waitForExit(testBudget(5000));
    }

private:
    ChildProcess m_process;
    bool m_ready = false;
};
