#pragma once

#include <QString>
#include <QUrl>

// A link into the maker's web site: every link goes to the redirect page "pcRedir.jsp" on
// the maker's web host, with the query pairs of its kind in a fixed order, values written
// as they are. The host is the client setting "MakerWebHost" (user defaults of Kavro),
// a name under example.com unless set. Made per use, opened in the desktop's browser.
class KRKavroHyperlinks {
public:
    static KRKavroHyperlinks createHyperlink() { return {}; }
    static KRKavroHyperlinks createHyperlinkWithCode(const QString& code, const QString& key, const QString& topic,
                                                     const QString& email, const QString& action);

    void setCode(const QString& code) { m_code = code; }
    void setKey(const QString& key) { m_key = key; }
    void setTopic(const QString& topic) { m_topic = topic; }
    void setEmail(const QString& email) { m_email = email; }
    void setAction(const QString& action) { m_action = action; }

    QString getHTTPLink() const;
    // Null when the text is not a valid URL (a value with a space, for instance).
    QUrl getHTTPLinkURL() const;
    // Opens the link with the desktop; nothing for an invalid one.
    void open() const;

    // The maker's web host of every link.
    static QString makerWebHost();
    static const QString kDefaultMakerWebHost;

    // A help page of the maker's site (code "help") for a topic.
    static void openHelpTopic(const QString& topic);

private:
    QString getClientVer() const;
    QString buildRemoteBackupLink() const;
    QString buildUpgradeLink() const;
    QString buildLoginLink() const;
    QString buildHelpLink() const;
    QString buildPrivacyPolicyLink() const;
    QString buildUnknownLink() const;
    QString link(const QList<std::pair<QString, QString>>& pairs) const;

    // Null until set; written as empty values.
    QString m_code;
    QString m_key;
    QString m_topic;
    QString m_email;
    QString m_action;
};

inline const QString kPcRedir = QStringLiteral("pcRedir.jsp");
inline const QString kCode = QStringLiteral("code");
inline const QString kSKey = QStringLiteral("skey");
inline const QString kTopic = QStringLiteral("topic");
inline const QString kEmail = QStringLiteral("email");
inline const QString kAction = QStringLiteral("action");
inline const QString kClientVer = QStringLiteral("clientVer");
inline const QString kClientOS = QStringLiteral("clientOS");
inline const QString kMacClientOS = QStringLiteral("Mac");
inline const QString kCodeHelp = QStringLiteral("help");
inline const QString kPrivacyPolicy = QStringLiteral("privacy-policy");
inline const QString kCodeRemoteBackup = QStringLiteral("remote-backup");
inline const QString kCodeUpgrade = QStringLiteral("upgrade");
inline const QString kCodeLogin = QStringLiteral("login");
