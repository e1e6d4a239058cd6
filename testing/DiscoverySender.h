#pragma once

#include <QByteArray>
#include <QString>

// Another host of the test's network sending discovery datagrams to the group, from an
// address of its own choosing: as an appliance answers, or as a host that pretends to be
// one. Made on the thread that is in the test's network (the socket stays in the network
// it was made in); any address of 127.0.0.0/8 is the loopback network's own.
class DiscoverySender {
public:
    explicit DiscoverySender(const QString& fromAddress);
    ~DiscoverySender();
    DiscoverySender(const DiscoverySender&) = delete;
    DiscoverySender& operator=(const DiscoverySender&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // One datagram to the group's port; whether it went out whole.
    bool send(const QByteArray& payload);

    // An appliance's answer to a discovery request naming the serial, the name and the
    // address, with an update offer when a link is given.
    static QByteArray answer(const QString& serial, const QString& name, const QString& address,
                             const QString& updateLink = QString());

private:
    int m_fd = -1;
};
