// Preferences > General through the program, the real daemons and the real status item: each
// group always shows a choice; a group that cannot be changed now says why, and one that can
// is enabled. The panel opens over the main window.
#include "client/shell/KRMainMenu.h"
#include "client/testing/KavroProgramFixture.h"
#include "core/util/KRConstants.h"
#include "testing/QtPrinters.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

class PreferencesGeneral : public KavroProgram {
protected:
    // The Preferences window of a dump, or an empty object.
    static QJsonObject preferencesIn(const QJsonObject& dump)
    {
        const QList<QJsonObject> windows = windowsNamed(dump, QStringLiteral("Preferences"));
        return windows.isEmpty() ? QJsonObject() : windows.first();
    }
    static QJsonObject control(const QJsonObject& window, const QString& name)
    {
        for (const QJsonValue& widget : window.value("widgets").toArray())
            if (widget.toObject().value("name").toString() == name)
                return widget.toObject();
        return {};
    }
    // A group as the user sees it: enabled or not, the checked choice's name, the reason shown.
    static QStringList group(const QJsonObject& window, const QString& name, const QStringList& choices,
                             const QString& reason)
    {
        QStringList seen{control(window, name).value("enabled").toBool() ? "enabled" : "disabled"};
        for (const QString& choice : choices)
            if (control(window, choice).value("checked").toBool())
                seen << choice;
        seen << control(window, reason).value("text").toString();
        return seen;
    }
    static QStringList webAccess(const QJsonObject& window)
    {
        return group(window, QStringLiteral("Web access for new backups"),
                     {QStringLiteral("Web access on"), QStringLiteral("Web access off")},
                     QStringLiteral("Web access unavailable"));
    }
    static QStringList pulsation(const QJsonObject& window)
    {
        return group(window, QStringLiteral("Status icon pulsation"),
                     {QStringLiteral("Pulsate the status icon"), QStringLiteral("Keep the status icon still")},
                     QStringLiteral("Status icon unavailable"));
    }
};

TEST_F(PreferencesGeneral, EachGroupShowsAChoiceAndADisabledOneSaysWhy)
{
    // The status item, not running now, was last told to keep its icon still.
    {
        const UsersLocations users(m_userEnvironment);
        QSettings statusItemDefaults(Paths::userDefaultsFile(kKavroStatusItemName), QSettings::IniFormat);
        statusItemDefaults.setValue(kKavroStatusItemPulsationKey, 0);
        statusItemDefaults.sync();
        ASSERT_TRUE(giveToUser(QFileInfo(statusItemDefaults.fileName()).path()));
    }
    startRigSession();
    if (IsSkipped() || HasFatalFailure())
        return;
    QJsonObject shown;
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();

    request(QStringLiteral("menu"), QByteArray::number(KRMainMenu::ApplicationMenu) + ":Preferences...");
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return !preferencesIn(d).isEmpty(); }, 30000, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    act(QStringLiteral("Preferences"), {{QStringLiteral("Preference pages"), QStringLiteral("General")}});

    // The user has no web account: the service's setting shows, and what is missing.
    QJsonObject preferences;
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            preferences = preferencesIn(d);
            return !control(preferences, QStringLiteral("Web access for new backups")).isEmpty();
        },
        30000, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(webAccess(preferences),
              (QStringList{"disabled", "Web access on",
                           "You can change this once you have a web account: create it in the Web Access tab."}));
    EXPECT_EQ(pulsation(preferences), (QStringList{"disabled", "Keep the status icon still",
                                                   "You can change this while the Kavro status icon is running."}));
    keepWindow(preferences, QStringLiteral("Preferences-general-unavailable"));

    // The panel is over the main window, not at the screen's edge.
    const QJsonArray main = shown.value("geometry").toArray();
    const QJsonArray panel = preferences.value("geometry").toArray();
    const QRect mainFrame(main.at(0).toInt(), main.at(1).toInt(), main.at(2).toInt(), main.at(3).toInt());
    const QRect panelFrame(panel.at(0).toInt(), panel.at(1).toInt(), panel.at(2).toInt(), panel.at(3).toInt());
    EXPECT_TRUE(mainFrame.contains(panelFrame) && (panelFrame.center() - mainFrame.center()).manhattanLength() <= 40)
        << QJsonDocument(main).toJson(QJsonDocument::Compact).toStdString() << " "
        << QJsonDocument(panel).toJson(QJsonDocument::Compact).toStdString();

    // The status item starts: its group follows it, enabled with the item's own choice.
    ChildProcess statusItem;
    ChildProcess::Options options;
    options.environment = m_userEnvironment;
    options.environment.insert("QT_QPA_PLATFORM", "offscreen");
    options.dropUid = kUser;
    options.output = ChildProcess::Stream::Discard;
    options.input = false;
    options.killedWithTheTest = true;
    ASSERT_TRUE(statusItem.start(QStringLiteral(KAVRO_BINARY_DIR "/statusitem/KavroStatusItem"), {}, options));
    EXPECT_TRUE(waitForProgram([](const QJsonObject& d) { return pulsation(preferencesIn(d)).first() == "enabled"; },
                               30000, &shown))
        << QJsonDocument(preferencesIn(shown)).toJson().toStdString();
    EXPECT_EQ(pulsation(preferencesIn(shown)), (QStringList{"enabled", "Keep the status icon still", ""}));
    statusItem.terminate();
}

} // namespace
