#pragma once

#include "platform/ipc/ConnectionDelegate.h"

#include <memory>

// Signs and checks every message of the suite's named connections: the signature is
// one byte, the XOR of every byte of every data component in order (ports do not
// count). Stateless, so one object serves any number of connections and threads.
class KRConnectionAuthenticator : public ConnectionDelegate {
public:
    static std::shared_ptr<KRConnectionAuthenticator> connectionAuthenticator();

    // The child gets the parent's delegate, so every connection of a served name signs alike.
    bool shouldMakeNewConnection(Connection& parent, Connection& child) override;
    QByteArray authenticationDataForComponents(const QList<MessageComponent>& components) override;
    bool authenticateComponents(const QList<MessageComponent>& components, const QByteArray& data) override;
};
