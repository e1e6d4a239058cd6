#include "core/protocols/KRActivityManagerProtocol.h"

const ProtocolTable<KRActivityManagerProtocol>& KRActivityManagerProtocol::protocolTable()
{
    using P = KRActivityManagerProtocol;
    // Changes come from the console user's desktop programs (or root), and only they may
    // read what the service keeps for that user.
    constexpr IpcOptions change{.callers = IpcCallers::ConsoleUserOrRoot};
    constexpr IpcOptions query{.callers = IpcCallers::ConsoleUserOrRoot};
    static const ProtocolTable<P> table("KRActivityManagerProtocol", ipcProxyFactory<KRActivityManagerProxy>(),
                                        {
                                            ipcMethod("addActivity:", &P::addActivity, change),
                                            ipcMethod("addActivities:", &P::addActivities, change),
                                            ipcMethod("getAllActivities", &P::getAllActivities, query),
                                            ipcMethod("removeActivity:", &P::removeActivity, change),
                                            ipcMethod("removeAllActivities", &P::removeAllActivities, change),
                                        });
    return table;
}
