// The Web Access tab's state texts in the real program, its window made narrow by the window
// manager as a user would (xdotool): a state too long for its line wraps and shows whole,
// where the address alone may end in an ellipsis.
#include "client/testing/KavroSessionProgramFixture.h"
#include "client/testing/Xdotool.h"

#include <gtest/gtest.h>

namespace {

using WebAccessStatusText = KavroSessionProgram;

TEST_F(WebAccessStatusText, ALongStateWrapsInANarrowWindow)
{
    if (!Xdotool::isInstalled())
        GTEST_SKIP() << "xdotool is missing: the test resizes the window as a user would";
    QJsonObject shown;
    setServiceState(QStringLiteral("ServiceOK"));
    const QString reachable = QStringLiteral("The appliance is reachable from the web.");
    const QString invited = QStringLiteral("An invitation was sent: follow the link in the e-mail to activate your account.");
    // The account button works once the connection is reported working.
    dump(QString::number(kWebAccessSegment));
    ASSERT_TRUE(waitForWebStatus(reachable, QStringLiteral("No web account: create one with your e-mail address."),
                                 QString(), &shown))
        << QJsonDocument(shown).toJson().toStdString();
    askForWebAccount(QStringLiteral("ann.longname@example.com"), &shown);
    ASSERT_TRUE(waitForWebStatus(reachable, invited, QStringLiteral("ann.longname@example.com"), &shown))
        << QJsonDocument(shown).toJson().toStdString();

    ASSERT_TRUE(Xdotool::onWindow(QStringLiteral("^Kavro - Basement$"), {"windowsize", "%1", "720", "700"}));
    ASSERT_TRUE(waitForProgram(
        [](const QJsonObject& d) { return d.value("geometry").toArray().at(2).toInt() == 720; }, 30000, &shown))
        << QJsonDocument(shown.value("geometry").toArray()).toJson(QJsonDocument::Compact).toStdString();
    for (const auto& [name, text] : {std::pair{"Web connection", reachable}, std::pair{"Account status", invited}}) {
        const QJsonObject field = widgetIn(shown, {}, QString::fromLatin1(name));
        EXPECT_EQ(field.value("text").toString(), text) << name;
        EXPECT_TRUE(field.value("fits").toBool()) << QJsonDocument(field).toJson().toStdString();
    }
    keepScreenshot(QStringLiteral("WebAccess-narrow-window"));
}

} // namespace
