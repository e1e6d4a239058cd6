// The status item in a real tray: Xvfb with a window manager (the test main) and trayer as the
// tray host. The icon is embedded, grey without a session and coloured with one, and a
// screenshot of the tray with the menu open is kept.
#include "statusitem/StatusbarObject.h"

#include "client/testing/XvfbTestEnvironment.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

constexpr int kTrayWidth = 120;
constexpr int kTrayHeight = 24;

// Colourful pixels (the connected icon's blue and amber) against greys.
int colourfulPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++count;
        }
    return count;
}

// Dark text on a light background filling most of the image, as a drawn menu shows; the
// screen's black where nothing is drawn yet does not.
bool showsDarkTextOnLight(const QImage& image)
{
    int dark = 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            dark += grey < 80;
            light += grey > 200;
        }
    return dark > 100 && light > image.width() * image.height() / 2;
}

QImage grab(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

} // namespace

TEST(StatusItemTray, IconSitsInTheTrayAndShowsTheSession)
{
    KAVRO_REQUIRE_XVFB();
    ChildProcess tray;
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::Discard;
    options.errors = ChildProcess::Stream::Discard;
    options.killedWithTheTest = true;
    ASSERT_TRUE(tray.start(QStringLiteral("/usr/bin/trayer"),
                           {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                            QString::number(kTrayWidth), "--heighttype", "pixel", "--height",
                            QString::number(kTrayHeight), "--transparent", "false", "--tint",
                            "0xffffff", "--SetDockType", "true"},
                           options));
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    StatusbarObject::Options standalone;
    standalone.pollService = false;
    standalone.linkToService = false;
    standalone.serveClient = false;
    const auto object = StatusbarObject::statusBarObject(standalone);
    QSystemTrayIcon* icon = object->statusItem();
    ASSERT_TRUE(waitFor([&] { return icon->geometry().width() > 0 && icon->geometry().height() > 0; }, 10000));
    // The embedded icon reports its place inside the tray: the tray is the strip at the top
    // right of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect place(screen.right() + 1 - kTrayWidth, 0, kTrayWidth, kTrayHeight);

    // No session: grey only.
    ASSERT_TRUE(waitFor([&] { return colourfulPixels(grab(place)) == 0; }));
    // A session with the service reachable: colour.
    object->setServiceFlags(true, true, false);
    object->connectedToDromo();
    ASSERT_TRUE(waitFor([&] { return colourfulPixels(grab(place)) > 10; }));
    object->notConnectedToDromo();
    ASSERT_TRUE(waitFor([&] { return colourfulPixels(grab(place)) == 0; }));
    object->connectedToDromo();
    ASSERT_TRUE(waitFor([&] { return colourfulPixels(grab(place)) > 10; }));

    // The menu open below the icon, every item named.
    QMenu* menu = object->statusItemMenu();
    menu->popup(QPoint(place.right() - 200, place.bottom() + 1));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible() && !menu->geometry().isEmpty(); }));
    QStringList names;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            names << action->text();
    EXPECT_EQ(names, (QStringList{"Open Kavro...", "Kavro Icon Animation: On", "Turn Kavro Icon Animation Off",
                                  "Open Kavro Preferences..."}));
    // On screen once its items' texts are drawn.
    EXPECT_TRUE(waitFor([&] { return showsDarkTextOnLight(grab(menu->geometry())); }));
    const QString folder = QStringLiteral(KAVRO_ARTEFACTS_DIR "/KavroStatusItem");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QRect shot = place.united(menu->geometry()).adjusted(-8, 0, 0, 8).intersected(screen);
    ASSERT_TRUE(grab(shot).save(folder + "/tray-menu-open.png"));
    menu->hide();
    tray.terminate();
}
