/*
 * Builds links to the maker's redirect page and opens them in the browser. The code chooses one of
 * the build functions in getHTTPLink(), each of which lists its query pairs for link() to join
 * behind the host. getHTTPLinkURL() then parses the text strictly, and open() acts only on a link
 * that passed.
 */
#include "client/discovery/KRKavroHyperlinks.h"

#include "client/shell/KRLinkOpener.h"
#include "platform/Paths.h"

#include <QSettings>
#include <QStringList>

const QString KRKavroHyperlinks::kDefaultMakerWebHost = QStringLiteral("kavro.example.com");

KRKavroHyperlinks KRKavroHyperlinks::createHyperlinkWithCode(const QString& code, const QString& key,
                                                             const QString& topic, const QString& email,
                                                             const QString& action)
{
    KRKavroHyperlinks hyperlink;
    hyperlink.setCode(code);
    hyperlink.setKey(key);
    hyperlink.setTopic(topic);
    hyperlink.setEmail(email);
    hyperlink.setAction(action);
    return hyperlink;
}

QString KRKavroHyperlinks::makerWebHost()
{
    // Read again for each link, so a changed setting counts from the next one on. A value of
    // spaces alone is trimmed to nothing and gives the default host.
    const QSettings defaults(Paths::userDefaultsFile(QStringLiteral("Kavro")), QSettings::IniFormat);
    const QString host = defaults.value(QStringLiteral("MakerWebHost")).toString().trimmed();
    return host.isEmpty() ? kDefaultMakerWebHost : host;
}

void KRKavroHyperlinks::openHelpTopic(const QString& topic)
{
    // The help link uses only the topic, so key, email and action can stay null.
    createHyperlinkWithCode(kCodeHelp, QString(), topic, QString(), QString()).open();
}

QString KRKavroHyperlinks::getClientVer() const
{
    return QStringLiteral("%1.%2").arg(2).arg(2);
}

QString KRKavroHyperlinks::link(const QList<std::pair<QString, QString>>& pairs) const
{
    // The pairs keep the order given. Help on the topic "backup" yields
    // "code=help&topic=backup&clientVer=2.2&clientOS=Mac"; an unset topic leaves "topic=" in
    // place.
    QStringList query;
    for (const auto& [key, value] : pairs)
        query.append(key + QLatin1Char('=') + value);
    return QStringLiteral("http://") + makerWebHost() + QLatin1Char('/') + kPcRedir + QLatin1Char('?')
        + query.join(QLatin1Char('&'));
}

QString KRKavroHyperlinks::buildRemoteBackupLink() const
{
    return link({{kCode, kCodeRemoteBackup}, {kClientOS, kMacClientOS}});
}

QString KRKavroHyperlinks::buildUpgradeLink() const
{
    return link({{kCode, kCodeUpgrade}, {kSKey, m_key}, {kEmail, m_email}, {kAction, m_action},
                 {kClientVer, getClientVer()}, {kClientOS, kMacClientOS}});
}

QString KRKavroHyperlinks::buildLoginLink() const
{
    return link({{kCode, kCodeLogin}, {kSKey, m_key}, {kEmail, m_email}, {kAction, m_action},
                 {kClientVer, getClientVer()}, {kClientOS, kMacClientOS}});
}

QString KRKavroHyperlinks::buildHelpLink() const
{
    return link({{kCode, kCodeHelp}, {kTopic, m_topic}, {kClientVer, getClientVer()}, {kClientOS, kMacClientOS}});
}

QString KRKavroHyperlinks::buildPrivacyPolicyLink() const
{
    return link({{kCode, m_code}});
}

// Sends every field, so the redirect page still gets all that was set when the code is not one of
// the known ones.
QString KRKavroHyperlinks::buildUnknownLink() const
{
    return link({{kCode, m_code}, {kSKey, m_key}, {kTopic, m_topic}, {kEmail, m_email}, {kAction, m_action},
                 {kClientVer, getClientVer()}, {kClientOS, kMacClientOS}});
}

QString KRKavroHyperlinks::getHTTPLink() const
{
    // The codes are compared exactly, case included: "Help" or an unset code ends in
    // buildUnknownLink().
    if (m_code == kCodeRemoteBackup)
        return buildRemoteBackupLink();
    if (m_code == kCodeUpgrade)
        return buildUpgradeLink();
    if (m_code == kCodeLogin)
        return buildLoginLink();
    if (m_code == kCodeHelp)
        return buildHelpLink();
    if (m_code == kPrivacyPolicy)
        return buildPrivacyPolicyLink();
    return buildUnknownLink();
}

QUrl KRKavroHyperlinks::getHTTPLinkURL() const
{
    // Strict parsing refuses what a browser would have to guess at (spaces among them);
    // the values stay unescaped as written.
    const QUrl url(getHTTPLink(), QUrl::StrictMode);
    // An invalid link is turned into an empty QUrl, which is what open() tests for.
    return url.isValid() ? url : QUrl();
}

void KRKavroHyperlinks::open() const
{
    const QUrl url = getHTTPLinkURL();
    if (!url.isEmpty())
        KRLinkOpener::openWebPage(url);
}
