/*
 * Gives the client callback protocol an empty method table and its proxy factory.
 */
#include "core/protocols/KRClientProtocol.h"

const ProtocolTable<KRClientProtocol>& KRClientProtocol::protocolTable()
{
    static const ProtocolTable<KRClientProtocol> table("KRClientProtocol", ipcProxyFactory<KRClientProtocolProxy>(), {});
    return table;
}
