#pragma once

// What each user's tray status item serves on "KavroStatusItem" followed by the user's
// decimal id, for that user's desktop client: the icon's pulsation state, and the news
// that the client window was opened (which may send the client the status item's
// waiting preferences request).

#include "platform/ipc/Connection.h"

class KRStatusbarPreferencesProtocol {
public:
    virtual ~KRStatusbarPreferencesProtocol() = default;

    virtual void clientOpened() = 0;
    virtual void setPulsationState(qint32 state) = 0;
    virtual qint32 pulsationState() = 0;

    static const ProtocolTable<KRStatusbarPreferencesProtocol>& protocolTable();
};

class KRStatusbarPreferencesProxy : public KRStatusbarPreferencesProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRStatusbarPreferencesProtocol;

    void clientOpened() override { send(&P::clientOpened); }
    void setPulsationState(qint32 state) override { send(&P::setPulsationState, state); }
    qint32 pulsationState() override { return send(&P::pulsationState); }
};
