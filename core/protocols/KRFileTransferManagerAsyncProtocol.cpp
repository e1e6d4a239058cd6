/*
 * Ties each counter message's selector to the interface method it stands for, and gives the
 * connection layer the proxy factory and delivery options that go with them.
 */
#include "core/protocols/KRFileTransferManagerAsyncProtocol.h"

const ProtocolTable<KRFileTransferManagerAsyncProtocol>& KRFileTransferManagerAsyncProtocol::protocolTable()
{
    using P = KRFileTransferManagerAsyncProtocol;
    // Only the service's own threads talk to the counters.
    constexpr IpcOptions oneway{.oneway = true, .callers = IpcCallers::InProcessOnly};
    // A function-local static is built on the first call, once even if two threads arrive
    // together, and later calls share it. Each selector has one colon per argument, and each
    // method pointer is the same one the proxy passes to send.
    static const ProtocolTable<P> table(
        "KRFileTransferManagerAsyncProtocol", ipcProxyFactory<KRFileTransferManagerAsyncProxy>(),
        {
            ipcMethod("increaseNumberOfCompletedFiles:", &P::increaseNumberOfCompletedFiles, oneway),
            ipcMethod("decreaseNumberOfCompletedFiles:", &P::decreaseNumberOfCompletedFiles, oneway),
            ipcMethod("increaseNumberOfTotalFiles:", &P::increaseNumberOfTotalFiles, oneway),
            ipcMethod("decreaseNumberOfTotalFiles:", &P::decreaseNumberOfTotalFiles, oneway),
            ipcMethod("increaseNumberOfIgnoredFiles:", &P::increaseNumberOfIgnoredFiles, oneway),
            ipcMethod("decreaseNumberOfIgnoredFiles:", &P::decreaseNumberOfIgnoredFiles, oneway),
            ipcMethod("updateWithCompletedFile:", &P::updateWithCompletedFile, oneway),
            ipcMethod("updateWithCompletedFiles:", &P::updateWithCompletedFiles, oneway),
        });
    return table;
}
