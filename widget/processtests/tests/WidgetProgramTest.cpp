// KavroWidget, the program, under Xvfb on a system the install sequence set up (the real root
// runner inside the test root): without the service it says the service has not started;
// once the product folder is gone it says the software was uninstalled, and Escape or its
// close button, shown while the pointer is over it, ends it. What it shows is read from the
// dumps it writes on SIGUSR1 (WidgetDump); the pointer and the keys are X's own (xdotool).
#include "installer/tests/InstallTestSupport.h"

#include "client/testing/XvfbTestEnvironment.h"
#include "core/util/KRInstallationRecord.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"
#include "widget/app/WidgetDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroWidget");
const QString kXdotool = QStringLiteral("/usr/bin/xdotool");

class WidgetProgram : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        KAVRO_REQUIRE_XVFB();
        if (!QFileInfo::exists(kXdotool))
            GTEST_SKIP() << "xdotool is missing: the test moves the pointer and types as a user would";
        KRInstallSequence sequence(options());
        sequence.install();
        QDir().mkpath(kArtefacts);
    }
    void TearDown() override
    {
        m_widget.reset();
        InstallFixture::TearDown();
    }

    // A widget of its own, with a folder of its own for the dumps.
    void startWidget()
    {
        m_widget = std::make_unique<ChildProcess>();
        m_dumps = std::make_unique<QTemporaryDir>();
        m_dumpCount = 0;
        ChildProcess::Options options;
        options.environment.insert(WidgetDump::kFolderVariable, m_dumps->path().toUtf8());
        // Drawn in software, as on a desktop without graphics acceleration: the X server's
        // OpenGL and Qt Quick's render thread are not what is tested here.
        options.environment.insert("QT_QUICK_BACKEND", "software");
        options.output = ChildProcess::Stream::Discard;
        options.input = false;
        options.killedWithTheTest = true;
        ASSERT_TRUE(m_widget->start(QStringLiteral(KAVRO_BINARY_DIR "/widget/KavroWidget"), {}, options));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(m_dumps->filePath(QStringLiteral("state-0.json"))); }, 20000));
    }

    // What the widget shows now.
    QJsonObject dump()
    {
        const int n = ++m_dumpCount;
        m_widget->signal(SIGUSR1);
        QFile file(m_dumps->filePath(QStringLiteral("state-%1.json").arg(n)));
        waitFor([&] { return file.exists() || !m_widget->isRunning(); }, 20000);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        m_lastDump = n;
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Dumps until the condition holds or the time is up; the last dump in *last.
    bool waitForWidget(const std::function<bool(const QJsonObject&)>& condition, QJsonObject* last)
    {
        return waitFor(
            [&] {
                *last = dump();
                return condition(*last);
            },
            30000);
    }
    static QJsonObject item(const QJsonObject& dump, const QString& name)
    {
        for (const QJsonValue& entry : dump.value("items").toArray())
            if (entry.toObject().value("name").toString() == name)
                return entry.toObject();
        return {};
    }
    static bool stateIs(const QJsonObject& dump, const QString& text)
    {
        return item(dump, QStringLiteral("Service state")).value("text").toString() == text;
    }
    void keepScreenshot(const QString& name)
    {
        const QString target = QStringLiteral("%1/%2.png").arg(kArtefacts, name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(m_dumps->filePath(QStringLiteral("state-%1.png").arg(m_lastDump)), target));
    }
    // xdotool on the widget's window, found by its title. An action that closes the window
    // may fail on the way (the key's release finds no window): the widget's end tells.
    static int xdotool(const QStringList& actions)
    {
        return ChildProcess::run(
            kXdotool, QStringList{"search", "--sync", "--onlyvisible", "--name", "^KavroWidget$"} + actions,
            testBudget(20000));
    }
    // Until xdotool has done it: the window it found first may be one Qt is still replacing.
    static bool xdotoolDone(const QStringList& actions)
    {
        return waitFor([&] { return xdotool(actions) == 0; }, 10000);
    }
    bool ends() { return m_widget->waitForExit(testBudget(10000)) && m_widget->exitCode() == 0; }

    std::unique_ptr<QTemporaryDir> m_dumps;
    std::unique_ptr<ChildProcess> m_widget;
    int m_dumpCount = 0;
    int m_lastDump = 0;
};

const QString kNotStarted = QStringLiteral("Kavro Service not started");
const QString kUninstalled = QStringLiteral(
    "The Kavro software has been uninstalled.<br>To close this widget, press the Escape key<br>or click the Close (x) "
    "button that appears in the<br>top, left corner of the widget.");

TEST_F(WidgetProgram, InstalledItWaitsForTheServiceAndUninstalledItSaysSo)
{
    ASSERT_FALSE(KRInstallationRecord::installedProductFolder().isNull());
    startWidget();
    QJsonObject shown;
    EXPECT_TRUE(waitForWidget([](const QJsonObject& d) { return stateIs(d, kNotStarted); }, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("installed-service-not-started"));

    // The uninstaller takes the product folder away; the record may stay behind.
    ASSERT_TRUE(QDir(Paths::location(Paths::ProgramsFolder)).removeRecursively());
    EXPECT_TRUE(waitForWidget([](const QJsonObject& d) { return stateIs(d, kUninstalled); }, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("uninstalled"));
}

TEST_F(WidgetProgram, EscapeOrTheCloseButtonEndsIt)
{
    // The pointer away in the screen's corner: the window comes up elsewhere.
    ASSERT_EQ(ChildProcess::run(kXdotool, {"mousemove", "0", "0"}, testBudget(20000)), 0);
    startWidget();
    QJsonObject shown = dump();
    EXPECT_FALSE(item(shown, QStringLiteral("Close")).value("visible").toBool(true))
        << QJsonDocument(shown).toJson().toStdString();
    xdotool({"windowactivate", "--sync", "key", "Escape"});
    EXPECT_TRUE(ends());

    // The close button shows while the pointer is over the widget; a click on it ends it.
    startWidget();
    ASSERT_TRUE(xdotoolDone({"mousemove", "--window", "%1", "14", "14"}));
    ASSERT_TRUE(waitForWidget([](const QJsonObject& d) { return item(d, QStringLiteral("Close")).value("visible").toBool(); },
                              &shown))
        << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("close-button"));
    xdotool({"mousemove", "--window", "%1", "14", "14", "click", "1"});
    EXPECT_TRUE(ends());
}

} // namespace
