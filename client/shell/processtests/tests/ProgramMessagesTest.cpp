// What the Kavro program tells its user and its log. On a desktop with neither a web browser
// nor pkexec, and no service running, the About panel, the user guide, the help page of the
// "not running" tab and the restart of the services each tell the user what happened, in
// English. With the real daemons, states the program expects (daemons' logs only the adm
// group may read, the service stopping and coming back) leave no error in its log.
#include "client/testing/KavroSessionProgramFixture.h"
#include "core/util/KRComputerUtils.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

class HelpWithoutABrowser : public KavroProgram {
protected:
    void SetUp() override
    {
        prepareUser(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        // A desktop where nothing opens a web page: no xdg-open, no browser to be found.
        m_userEnvironment.insert("PATH", QFile::encodeName(m_home + QStringLiteral("/no-programs")));
        m_userEnvironment.insert("BROWSER", QByteArray());
        m_userEnvironment.insert("DEFAULT_BROWSER", QByteArray());
        startProgram();
    }

    // Chooses a menu item by its menu's tag and its text, as the user would.
    void chooseMenuItem(int menu, const QString& item)
    {
        request(QStringLiteral("menu"), QStringLiteral("%1:%2").arg(menu).arg(item).toUtf8());
        dump();
    }

    // Waits for the alert of that title and gives back its message, then clicks its OK.
    QString answerAlert(const QString& title, const QString& screenshot)
    {
        QJsonObject shown;
        const bool alerted = waitForProgram([&](const QJsonObject& d) { return !windowsNamed(d, title).isEmpty(); },
                                            20000, &shown);
        EXPECT_TRUE(alerted) << title.toStdString() << "\n" << QJsonDocument(shown).toJson().toStdString();
        if (!alerted)
            return {};
        const QJsonObject alert = windowsNamed(shown, title).first();
        keepWindow(alert, screenshot);
        QString message;
        for (const QJsonValue& widget : alert.value("widgets").toArray())
            if (widget.toObject().contains("informativeText"))
                message = widget.toObject().value("informativeText").toString();
        act(title, {{QStringLiteral("OK"), QString()}});
        EXPECT_TRUE(waitForProgram([&](const QJsonObject& d) { return windowsNamed(d, title).isEmpty(); }, 20000, &shown));
        return message;
    }
};

TEST_F(HelpWithoutABrowser, AboutHelpAndRestartTellTheUserWhatHappened)
{
    QJsonObject shown;
    ASSERT_TRUE(waitForState(2, kNotStartedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();

    // About Kavro: its title and captions in English; without a session, every appliance
    // field unavailable.
    chooseMenuItem(5, QStringLiteral("About Kavro"));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return !windowsNamed(d, QStringLiteral("About Kavro")).isEmpty(); },
                               20000, &shown));
    const QJsonObject about = windowsNamed(shown, QStringLiteral("About Kavro")).first();
    EXPECT_EQ(about.value("title").toString(), QStringLiteral("About Kavro"));
    EXPECT_EQ(textsIn(about, QStringLiteral("Client version")), QStringList{KRComputerUtils::getSoftwareVersion()});
    EXPECT_EQ(textsIn(about, QStringLiteral("Appliance name caption")), QStringList{"Appliance name:"});
    for (const char* field : {"Appliance name", "Appliance serial", "Appliance software version", "Appliance hardware version"})
        EXPECT_EQ(textsIn(about, QLatin1String(field)), QStringList{"Unavailable"}) << field;
    keepWindow(about, QStringLiteral("About"));

    // Help > Kavro Help: the guide is written to the user's data folder, and with no
    // browser the alert names that file, on a line of its own, so that it can be copied and
    // opened by hand.
    chooseMenuItem(7, QStringLiteral("Kavro Help"));
    const QString guide = m_home + QStringLiteral("/.local/share/kavro/Help/Kavro Manual for Macintosh 2.2.html");
    EXPECT_EQ(answerAlert(QStringLiteral("No web browser"), QStringLiteral("Help-no-browser")),
              QStringLiteral("Kavro could not open this file because no web browser was found. Open the file below in a "
                             "web browser to read it.\n\n%1")
                  .arg(guide));
    EXPECT_TRUE(QFileInfo(guide).isFile());

    // "How do I restart it?" on the not-running tab names the help page.
    act(QStringLiteral("Kavro main window"), {{QStringLiteral("Restart services help"), QString()}});
    const QStringList page =
        answerAlert(QStringLiteral("No web browser"), QStringLiteral("RestartHelp-no-browser")).split(QLatin1Char('\n'));
    ASSERT_EQ(page.size(), 3) << page.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(page.at(0), QStringLiteral("Kavro could not open this page because no web browser was found. Open the "
                                         "address below in a web browser to read it."));
    EXPECT_EQ(page.at(1), QString());
    // The address alone: what is copied from that line opens the page.
    EXPECT_TRUE(page.at(2).startsWith(QStringLiteral("http://kavro.example.com/pcRedir.jsp?code=help&topic=noService&")))
        << page.at(2).toStdString();
    EXPECT_TRUE(QUrl(page.at(2), QUrl::StrictMode).isValid());

    // Restart the Kavro Services (support menu) without pkexec: the alert says so, rather
    // than sending the user to look for the daemons' programs. The program looks for pkexec
    // under its test root, which has none, whatever the machine has.
    chooseMenuItem(5, QStringLiteral("Show Support Menu"));
    chooseMenuItem(3, QStringLiteral("Restart the Kavro Services"));
    const QString expected = QStringLiteral("Kavro could not start its services. Kavro asks for an administrator's "
                                            "password through /usr/bin/pkexec, which is not installed. Install the "
                                            "pkexec package, then try again.");
    EXPECT_EQ(answerAlert(QStringLiteral("Kavro Services"), QStringLiteral("RestartServices-no-pkexec")), expected);
    shown = dump();
    keepScreenshot(QStringLiteral("Help-after"));
}

// The lines of the program's log at the error level or above.
QStringList errorLines(const QString& log)
{
    QFile file(log);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("ERROR") || line.startsWith("FATAL"))
                lines.append(QString::fromUtf8(line));
    return lines;
}

TEST_F(KavroSessionProgram, ExpectedStatesOfTheDaemonsLeaveNoErrorInTheLog)
{
    // The daemons' logs are root's and the adm group's: the user may not read them.
    QFileInfo serviceLog(m_rig.logFolder() + QStringLiteral("/KavroService.log"));
    ASSERT_TRUE(serviceLog.exists());
    EXPECT_FALSE(serviceLog.permissions() & QFile::ReadOther);

    // The service stopped as the system stops it, its monitor ending with it, then both
    // started again: the program follows, without alarm.
    m_rig.stopService();
    QJsonObject shown;
    ASSERT_TRUE(waitForState(2, kNotStartedTabs, &shown)) << QJsonDocument(shown).toJson().toStdString();
    QString reason;
    ASSERT_TRUE(m_rig.restartDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(errorLines(m_clientLog), QStringList());
}

} // namespace
