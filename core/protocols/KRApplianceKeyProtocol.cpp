/*
 * Builds the one-entry table that binds addDromo to its three-part selector, admits root callers
 * only and supplies the proxy factory.
 */
#include "core/protocols/KRApplianceKeyProtocol.h"

const ProtocolTable<KRApplianceKeyProtocol>& KRApplianceKeyProtocol::protocolTable()
{
    static const ProtocolTable<KRApplianceKeyProtocol> table(
        "KRApplianceKeyProtocol", ipcProxyFactory<KRApplianceKeyProxy>(),
        {
            ipcMethod("addDromo:withPrivateKey:forUser:", &KRApplianceKeyProtocol::addDromo,
                      {.callers = IpcCallers::RootOnly}),
        });
    return table;
}
