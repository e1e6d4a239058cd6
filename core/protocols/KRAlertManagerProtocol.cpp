#include "core/protocols/KRAlertManagerProtocol.h"

const ProtocolTable<KRAlertManagerProtocol>& KRAlertManagerProtocol::protocolTable()
{
    using P = KRAlertManagerProtocol;
    // Changes come from the console user's desktop programs (or root).
    constexpr IpcOptions change{.callers = IpcCallers::ConsoleUserOrRoot};
    static const ProtocolTable<P> table("KRAlertManagerProtocol", ipcProxyFactory<KRAlertManagerProxy>(),
                                        {
                                            ipcMethod("getAlert:", &P::getAlert),
                                            ipcMethod("getAllAlerts", &P::getAllAlerts),
                                            ipcMethod("addAlert:", &P::addAlert, change),
                                            ipcMethod("modifyAlert:", &P::modifyAlert, change),
                                            ipcMethod("removeAlert:", &P::removeAlert, change),
                                            ipcMethod("removeAllAlerts", &P::removeAllAlerts, change),
                                        });
    return table;
}
