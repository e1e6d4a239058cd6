#include "core/protocols/KRClientLaunchProtocol.h"

const ProtocolTable<KRClientLaunchProtocol>& KRClientLaunchProtocol::protocolTable()
{
    using P = KRClientLaunchProtocol;
    // The name lives in its user's runtime folder (0700); root may reach it too, but only
    // the user's own programs may open that user's client.
    static const ProtocolTable<P> table("KRClientLaunchProtocol", ipcProxyFactory<KRClientLaunchProxy>(),
                                        {
                                            ipcMethod("openWithArguments:", &P::openWithArguments,
                                                      {.callers = IpcCallers::OwnUser}),
                                        });
    return table;
}
