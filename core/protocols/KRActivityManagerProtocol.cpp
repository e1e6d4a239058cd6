#include "core/protocols/KRActivityManagerProtocol.h"

const ProtocolTable<KRActivityManagerProtocol>& KRActivityManagerProtocol::protocolTable()
{
    using P = KRActivityManagerProtocol;
    // Removals come from the console user's desktop programs (or root), and only they may
    // read what the service keeps for that user. The log is the service's record: the
    // client never adds to it, so a user's entries cannot push out everyone else's.
    constexpr IpcOptions add{.callers = IpcCallers::RootOnly};
    constexpr IpcOptions change{.callers = IpcCallers::ConsoleUserOrRoot};
    constexpr IpcOptions query{.callers = IpcCallers::ConsoleUserOrRoot};
    static const ProtocolTable<P> table("KRActivityManagerProtocol", ipcProxyFactory<KRActivityManagerProxy>(),
                                        {
                                            ipcMethod("addActivity:", &P::addActivity, add),
                                            ipcMethod("addActivities:", &P::addActivities, add),
                                            ipcMethod("getAllActivities", &P::getAllActivities, query),
                                            ipcMethod("removeActivity:", &P::removeActivity, change),
                                            ipcMethod("removeAllActivities", &P::removeAllActivities, change),
                                        });
    return table;
}
