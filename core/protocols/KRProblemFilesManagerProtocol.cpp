/*
 * Lists the two problem-file queries, each with its own access rule; both return data, so neither
 * is oneway.
 */
#include "core/protocols/KRProblemFilesManagerProtocol.h"

const ProtocolTable<KRProblemFilesManagerProtocol>& KRProblemFilesManagerProtocol::protocolTable()
{
    using P = KRProblemFilesManagerProtocol;
    // uidArgument 0 points at the first argument, ownerId, as the uid to check the caller against.
    // The second query has no such argument and covers all owners, so it is limited by caller
    // instead.
    static const ProtocolTable<P> table("KRProblemFilesManagerProtocol",
                                        ipcProxyFactory<KRProblemFilesManagerProxy>(),
                                        {
                                            ipcMethod("getProblemFilesFromOwnerId:", &P::getProblemFilesFromOwnerId,
                                                      {.uidArgument = 0}),
                                            ipcMethod("getProblemFilesNumberFromAllUsers",
                                                      &P::getProblemFilesNumberFromAllUsers,
                                                      {.callers = IpcCallers::ConsoleUserOrRoot}),
                                        });
    return table;
}
