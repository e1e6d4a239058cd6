#pragma once

#include "platform/Codable.h"

#include <QByteArray>
#include <QString>

// One appliance a local user may connect to, with its per-appliance key.
class Dromo : public Codable {
public:
    Dromo() = default;
    Dromo(const QString& serial, const QByteArray& privateKey) : m_dromoSerial(serial), m_privateKey(privateKey) {}

    QString getDromo() const { return m_dromoSerial; }
    void setDromo(const QString& serial) { m_dromoSerial = serial; }
    QByteArray getPrivateKey() const { return m_privateKey; }
    void setPrivateKey(const QByteArray& key) { m_privateKey = key; }
    bool wasUserDisconnected() const { return m_wasUserDisconnected; }
    void setWasUserDisconnected(bool disconnected) { m_wasUserDisconnected = disconnected; }

    // Logs the record at debug level: the serial and the flag, never the key.
    void print() const;

    bool operator==(const Dromo& other) const = default;

    QString className() const override { return QStringLiteral("Dromo"); }
    // The legacy non-keyed layout: the serial, then the key data.
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    void encodeWithKeyedCoder(KeyedEncoder& coder) const override;
    void initWithKeyedCoder(KeyedDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<Dromo>(*this); }

private:
    QString m_dromoSerial;
    bool m_wasUserDisconnected = true;
    QByteArray m_privateKey;
};
