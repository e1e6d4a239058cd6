#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Told of each datagram the receiver reads, with the address it came from (dotted IPv4).
class KRUDPMulticastSocketProtocol {
public:
    virtual ~KRUDPMulticastSocketProtocol() = default;
    virtual void udpMulticastSocketHasData(const QByteArray& data, const QString& sourceAddress) = 0;
};

// A pair of IPv4 datagram sockets for one multicast group: a sender (TTL 1, no loop back)
// and a receiver that joined the group and is bound to its port. The receiver is read on
// the event loop of the thread that made the object, which must also destroy it. A half
// whose set-up fails is absent; the failure is logged and the object goes on.
class KRUDPMulticastSocket : public QObject {
    Q_OBJECT
public:
    KRUDPMulticastSocket(const QString& address, int port);
    ~KRUDPMulticastSocket() override;

    void setTimeout(double timeout);
    void setDelegate(KRUDPMulticastSocketProtocol* delegate);

    // Sends one datagram to the group; the outcome is logged.
    bool send(const QByteArray& data);

    bool hasSender() const { return m_senderSock >= 0; }
    bool hasReceiver() const { return m_receiverSock >= 0; }

private:
    bool setupSender();
    bool setupReceiver();
    void socketHasData();

    double m_timeout = 3.0;
    QString m_address;
    int m_port;
    KRUDPMulticastSocketProtocol* m_delegate = nullptr;
    QSocketNotifier* m_source = nullptr;
    int m_receiverSock = -1;
    int m_senderSock = -1;
};
