#pragma once

#include "platform/ipc/PortMessage.h"

class Connection;

// Signs every outgoing message of a connection and checks every incoming one; a
// refused message is dropped, and a sender waiting for its answer gets an
// authentication failure. Runs on whatever thread handles the message.
class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;

    // Asked when a served name accepts a new peer; the child is dropped on false.
    virtual bool shouldMakeNewConnection(Connection& parent, Connection& child) = 0;
    virtual QByteArray authenticationDataForComponents(const QList<MessageComponent>& components) = 0;
    virtual bool authenticateComponents(const QList<MessageComponent>& components, const QByteArray& data) = 0;
};
