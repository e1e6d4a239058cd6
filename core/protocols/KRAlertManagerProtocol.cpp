#include "core/protocols/KRAlertManagerProtocol.h"

const ProtocolTable<KRAlertManagerProtocol>& KRAlertManagerProtocol::protocolTable()
{
    using P = KRAlertManagerProtocol;
    // Changes come from the console user's desktop programs (or root), and only they may
    // read what the service keeps for that user.
    constexpr IpcOptions change{.callers = IpcCallers::ConsoleUserOrRoot};
    constexpr IpcOptions query{.callers = IpcCallers::ConsoleUserOrRoot};
    static const ProtocolTable<P> table("KRAlertManagerProtocol", ipcProxyFactory<KRAlertManagerProxy>(),
                                        {
                                            ipcMethod("getAlert:", &P::getAlert, query),
                                            ipcMethod("getAllAlerts", &P::getAllAlerts, query),
                                            ipcMethod("addAlert:", &P::addAlert, change),
                                            ipcMethod("modifyAlert:", &P::modifyAlert, change),
                                            ipcMethod("removeAlert:", &P::removeAlert, change),
                                            ipcMethod("removeAllAlerts", &P::removeAllAlerts, change),
                                        });
    return table;
}
