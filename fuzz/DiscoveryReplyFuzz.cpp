// Any bytes as a discovery datagram, handled as the manager handles what its socket
// receives: it keeps an appliance description or drops the datagram, and never crashes,
// hangs or reads out of bounds.
#include "service/protocol/KRDiscoveryManager.h"

#include <log4cxx/logger.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

class CountingDelegate : public KRDiscoveryProtocol {
public:
    void willDoDiscovery(bool) override {}
    void discoveryManagerHasNewDevice(const KRKavroConfiguration& configuration) override
    {
        // Touches what a delegate reads of the description.
        seen += configuration.getSerial().size() + configuration.getHumanName().size();
    }
    qsizetype seen = 0;
};

KRDiscoveryManager* manager = nullptr;
CountingDelegate delegate;

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    static QCoreApplication application(*argc, *argv);
    // Its "group" is the loopback address, which no socket joins: nothing is sent anywhere.
    manager = new KRDiscoveryManager(QStringLiteral("127.0.0.1"), 0);
    manager->setDelegate(&delegate);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    manager->udpMulticastSocketHasData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                       QStringLiteral("192.0.2.1"));
    // Forgets the appliances, so the table does not grow over the run.
    manager->networkReady(false);
    return 0;
}
