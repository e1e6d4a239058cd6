#pragma once

#include "platform/Codable.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

inline const QString WEBUSERINFO_EMAIL = QStringLiteral("email");
inline const QString WEBUSERINFO_SERVICE_ACCOUNT_ID = QStringLiteral("serviceAccountId");
inline const QString WEBUSERINFO_USER_STATUS = QStringLiteral("userStatus");
inline const QString WEBUSERINFO_WEB_ACCESS_ENABLED = QStringLiteral("webAccessEnabled");

// The web account of the local user on the appliance.
class KRWebUserInfo : public Codable {
public:
    enum UserStatus { None = 0, Awaiting = 1, Created = 2 };

    KRWebUserInfo() = default;
    static KRWebUserInfo webUserInfo() { return {}; }
    static KRWebUserInfo webUserInfoWithDictionary(const QVariantMap& dictionary);

    // Starts from an empty record: a missing status gives 0, a missing flag NO.
    void initWithDictionary(const QVariantMap& dictionary);
    QVariantMap hashtable() const;
    QString description() const;

    QString getEmail() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    // The account id as the appliance gave it: a number, or a text kept as it is.
    QVariant getServiceAccountId() const { return m_serviceAccountId; }
    void setServiceAccountId(const QVariant& serviceAccountId);
    qint32 getWebUserStatus() const { return m_userStatus; }
    void setWebUserStatus(qint32 status) { m_userStatus = status; }
    QString getWebUserStatusAsString() const;
    bool getWebAccessEnabled() const { return m_webAccessEnabled; }
    void setWebAccessEnabled(bool enabled) { m_webAccessEnabled = enabled; }

    QString className() const override { return QStringLiteral("KRWebUserInfo"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRWebUserInfo>(*this); }

private:
    QString m_email;
    QVariant m_serviceAccountId;
    qint32 m_userStatus = None;
    bool m_webAccessEnabled = true;
};
