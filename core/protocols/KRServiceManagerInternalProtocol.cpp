/*
 * Registers the single message by which transfer threads hand completed files to the service
 * manager.
 */
#include "core/protocols/KRServiceManagerInternalProtocol.h"

const ProtocolTable<KRServiceManagerInternalProtocol>& KRServiceManagerInternalProtocol::protocolTable()
{
    using P = KRServiceManagerInternalProtocol;
    // The sender never waits: a transfer goes on while the manager handles it.
    constexpr IpcOptions internal{.oneway = true, .callers = IpcCallers::InProcessOnly};
    // InProcessOnly matters because the message shares the name "KavroService" with calls from
    // other processes, which must not be able to send it.
    static const ProtocolTable<P> table("KRServiceManagerInternalProtocol",
                                        ipcProxyFactory<KRServiceManagerInternalProxy>(),
                                        {
                                            ipcMethod("forceSetCompletedFiles:", &P::forceSetCompletedFiles, internal),
                                        });
    return table;
}
