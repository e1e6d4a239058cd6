/*
 * Describes what the service can send to a user's status item: connection and network states,
 * application start and thumbnail requests. One option set serves the whole table, so no status
 * item can hold up the service by answering slowly. The methods all return void, so going without
 * a reply loses no result.
 */
#include "core/protocols/KRStatusbarObjectProtocol.h"

const ProtocolTable<KRStatusbarObjectProtocol>& KRStatusbarObjectProtocol::protocolTable()
{
    using P = KRStatusbarObjectProtocol;
    // Only the service calls the status item.
    static const IpcOptions oneway{.oneway = true, .callers = IpcCallers::RootOnly};
    // The three image methods can be listed as &P:: only because the interface declares them
    // again. A pointer to a method that is merely inherited would have the type of
    // KRImageMakerProtocol, not of the class this table is made for.
    static const ProtocolTable<P> table("KRStatusbarObjectProtocol", ipcProxyFactory<KRStatusbarObjectProxy>(),
                                        {
                                            ipcMethod("connectedToDromo", &P::connectedToDromo, oneway),
                                            ipcMethod("notConnectedToDromo", &P::notConnectedToDromo, oneway),
                                            ipcMethod("startApplication:", &P::startApplication, oneway),
                                            ipcMethod("kavroWasRestoredFromAnotherComputer",
                                                      &P::kavroWasRestoredFromAnotherComputer, oneway),
                                            ipcMethod("networkIsUp", &P::networkIsUp, oneway),
                                            ipcMethod("networkIsDown", &P::networkIsDown, oneway),
                                            ipcMethod("dromoIsUp", &P::dromoIsUp, oneway),
                                            ipcMethod("dromoIsDown", &P::dromoIsDown, oneway),
                                            ipcMethod("addImageRequest:", &P::addImageRequest, oneway),
                                            ipcMethod("addImageRequests:", &P::addImageRequests, oneway),
                                            ipcMethod("purgeImageRequestsWithShareId:",
                                                      &P::purgeImageRequestsWithShareId, oneway),
                                        });
    return table;
}
