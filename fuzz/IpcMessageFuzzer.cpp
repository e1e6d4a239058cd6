// libFuzzer target: the decoding of what arrives on a connection or a notification
// stream. The first byte picks the decoder; the rest is one frame's payload.
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/tests/TestProtocols.h"

#include <QCoreApplication>

namespace {

std::shared_ptr<Connection> g_server;
std::shared_ptr<Connection> g_client;

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    g_server = Connection::registerName(QStringLiteral("FuzzTarget"), Connection::Scope::InProcess);
    g_client = Connection::connectionWithRegisteredName(QStringLiteral("FuzzTarget"));
    // Requests fed to the client side reach this root object, served on this thread.
    g_client->setRootObject<TestProtocol>(std::make_shared<TestService>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        try {
            PortMessage::fromPayload(payload);
        } catch (const ArchiveError&) {
        }
        break;
    case 1:
        try {
            DistributedNotificationCenter::Notification notification;
            DistributedNotificationCenter::decodeNotification(payload, notification);
        } catch (const ArchiveError&) {
        }
        break;
    default:
        // Through the whole receiving path: framing, header, dispatch, arguments.
        g_client->receivePayload(payload);
        QCoreApplication::processEvents();
        break;
    }
    return 0;
}
