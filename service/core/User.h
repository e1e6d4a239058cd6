#pragma once

#include "service/core/Dromo.h"

#include <QList>
#include <QString>
#include <QVariantList>

// A local user of the service: the user's id on the appliance and the appliances the
// user may connect to, the most recently selected first.
class User : public Codable {
public:
    User() = default;
    User(const QString& userName, const QString& userId) : m_userName(userName), m_userId(userId) {}

    // YES, and the index when asked, when the user has a record of that serial.
    bool dromoExists(const QString& serial, qsizetype* returnIndex = nullptr) const;
    // Appends a new record (flag YES); an existing serial keeps its record and key.
    void addDromo(const QString& serial, const QByteArray& privateKey);
    // The first record not disconnected by the user whose serial is in the discovery
    // list (KRKavroConfiguration records), or a null text.
    QString getLastSelectedDromoFromDiscoveryList(const QVariantList& discoveryList) const;
    // A serial moves its record to the front and clears its flag; a null serial marks
    // the front record disconnected.
    void setLastSelectedDromo(const QString& serial);
    QByteArray getPrivateKeyForDromo(const QString& serial) const;

    QString getUserName() const { return m_userName; }
    void setUserName(const QString& userName) { m_userName = userName; }
    QString getUserId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }
    QList<Dromo> getDromos() const { return m_dromos; }
    void setDromos(const QList<Dromo>& dromos) { m_dromos = dromos; }

    void print() const;

    bool operator==(const User& other) const = default;

    QString className() const override { return QStringLiteral("User"); }
    // The legacy non-keyed layout: appliances, name, id, last selected serial.
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    void encodeWithKeyedCoder(KeyedEncoder& coder) const override;
    void initWithKeyedCoder(KeyedDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<User>(*this); }

private:
    QList<Dromo> m_dromos;
    QString m_userName;
    QString m_userId;
};
