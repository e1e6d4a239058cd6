#include "core/protocols/KRStatusbarPreferencesProtocol.h"

const ProtocolTable<KRStatusbarPreferencesProtocol>& KRStatusbarPreferencesProtocol::protocolTable()
{
    using P = KRStatusbarPreferencesProtocol;
    // The name lives in its user's runtime folder (0700): only that user and root reach it.
    static const ProtocolTable<P> table("KRStatusbarPreferencesProtocol",
                                        ipcProxyFactory<KRStatusbarPreferencesProxy>(),
                                        {
                                            ipcMethod("clientOpened", &P::clientOpened),
                                            ipcMethod("setPulsationState:", &P::setPulsationState),
                                            ipcMethod("pulsationState", &P::pulsationState),
                                        });
    return table;
}
