// The main window's frame through the program under Xvfb and its window manager: it opens
// large enough for the backup details and within the screen, keeps the size and place the
// user gave it from one run to the next, and the log window opens over it. The window
// manager's own moves and keys come from X (xdotool), and the frame it draws from the window's
// own X property.
#include "client/controls/KRWindowFrameAutosave.h"
#include "client/testing/KavroProgramFixture.h"
#include "client/testing/Xdotool.h"
#include "testing/QtPrinters.h"

#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

const QString kTitle = QStringLiteral("^Kavro$");

class MainWindowLayout : public KavroProgram {
protected:
    void SetUp() override
    {
        if (!Xdotool::isInstalled())
            GTEST_SKIP() << "xdotool is missing: the test moves and resizes windows as a user would";
        KavroProgram::SetUp();
    }
    static QRect geometryOf(const QJsonObject& window)
    {
        const QJsonArray g = window.value("geometry").toArray();
        return QRect(g.at(0).toInt(), g.at(1).toInt(), g.at(2).toInt(), g.at(3).toInt());
    }
    // The frame the window manager draws around the main window (left, right, top, bottom),
    // as it tells it on the window.
    static QList<quint32> frameExtents()
    {
        const QList<quint32> windows = Xdotool::windows(kTitle);
        if (windows.isEmpty())
            return {};
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const char* name = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
        QList<quint32> extents;
        for (quint32 id : windows) {
            if (!atom || !extents.isEmpty())
                continue;
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            if (reply && xcb_get_property_value_length(reply) == 16) {
                const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
                extents = {values[0], values[1], values[2], values[3]};
            }
            free(reply);
        }
        free(atom);
        xcb_disconnect(connection);
        return extents;
    }
    // The main window's frame as the program last saved it, read back as a window restores it;
    // null before the first save.
    QRect savedFrame()
    {
        const QSettings defaults(m_home + QStringLiteral("/.config/kavro/Kavro.conf"), QSettings::IniFormat);
        const QByteArray saved =
            defaults.value(KRWindowFrameAutosave::settingsKey(QStringLiteral("KavroMainWindow"))).toByteArray();
        QWidget window;
        return !saved.isEmpty() && window.restoreGeometry(saved) ? window.geometry() : QRect();
    }
    void restartProgram()
    {
        m_kavro.terminate();
        QDir dumps(m_dumps.path());
        for (const QString& name : dumps.entryList(QDir::Files))
            dumps.remove(name);
        m_dumpCount = 0;
        startProgram();
    }
};

TEST_F(MainWindowLayout, OpensLargeWithinTheScreenKeepsItsFrameAndTheLogWindowOpensOverIt)
{
    // The first run: 1280 by 900 at most, as much as the screen (1280 by 1024) leaves room for.
    QJsonObject shown;
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("visible").toBool(); }, 30000, &shown));
    const QRect first = geometryOf(shown);
    EXPECT_EQ(first.size(), QSize(1264, 900));
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(first)) << first.x() << "," << first.y();
    keepScreenshot(QStringLiteral("MainWindow-first-run"));
    // Below it the frame's border alone, as on its sides: no handle strip.
    QList<quint32> extents;
    ASSERT_TRUE(waitFor([&] { return (extents = frameExtents()).size() == 4; }, 10000));
    EXPECT_EQ(extents.at(3), extents.at(0)) << "left, right, top, bottom: " << extents.at(0) << ", " << extents.at(1)
                                             << ", " << extents.at(2) << ", " << extents.at(3);

    // The user makes it smaller and moves it; the next run finds it so. The window manager
    // resizes, then moves: the frame is taken once both are done, and the next run starts once
    // the program has saved that frame, not the resized one before it.
    ASSERT_TRUE(Xdotool::onWindow(kTitle, {"windowsize", "%1", "1000", "700", "windowmove", "%1", "120", "90"}));
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) {
            return geometryOf(d).size() == QSize(1000, 700) && geometryOf(d).topLeft() != first.topLeft();
        },
        30000, &shown))
        << QJsonDocument(shown.value("geometry").toArray()).toJson(QJsonDocument::Compact).toStdString();
    const QRect moved = geometryOf(shown);
    QRect saved;
    ASSERT_TRUE(waitFor([&] { return (saved = savedFrame()) == moved; }, 10000))
        << ::testing::PrintToString(saved) << " saved, " << ::testing::PrintToString(moved) << " shown";
    restartProgram();
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("visible").toBool(); }, 30000, &shown));
    EXPECT_EQ(geometryOf(shown), moved);

    // The log window (Control-T) opens over it.
    ASSERT_TRUE(Xdotool::onWindow(kTitle, {"windowactivate", "--sync"}));
    ASSERT_TRUE(waitForProgram([](const QJsonObject& d) { return d.value("active").toBool(); }, 30000, &shown));
    ASSERT_TRUE(Xdotool::input({"key", "ctrl+t"}));
    QList<QJsonObject> logs;
    ASSERT_TRUE(waitForProgram(
        [&](const QJsonObject& d) { return !(logs = windowsNamed(d, QStringLiteral("Logs"))).isEmpty(); }, 30000,
        &shown))
        << QJsonDocument(shown).toJson().toStdString();
    const QRect main = geometryOf(shown), log = geometryOf(logs.first());
    EXPECT_TRUE(main.contains(log) && (log.center() - main.center()).manhattanLength() <= 40)
        << QJsonDocument(shown.value("geometry").toArray()).toJson(QJsonDocument::Compact).toStdString() << " "
        << QJsonDocument(logs.first().value("geometry").toArray()).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace
