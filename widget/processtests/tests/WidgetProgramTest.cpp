// KavroWidget, the program, under Xvfb on a system the install sequence set up (the real root
// runner inside the test root): without the service it says the service has not started;
// once the product folder is gone it says the software was uninstalled, and Escape or its
// close button, shown while the pointer is over it, ends it. What it shows is read from the
// dumps it writes on SIGUSR1 (WidgetDump); the pointer and the keys are X's own (xdotool).
#include "installer/tests/InstallTestSupport.h"

#include "client/testing/Xdotool.h"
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
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroWidget");
const QString kTitle = QStringLiteral("^KavroWidget$");

class WidgetProgram : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        KAVRO_REQUIRE_XVFB();
        if (!Xdotool::isInstalled())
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
    // Written aside and renamed over the artefact: runs side by side keep the same name.
    void keepScreenshot(const QString& name)
    {
        const QString target = QStringLiteral("%1/%2.png").arg(kArtefacts, name);
        const QString aside = QStringLiteral("%1.%2").arg(target).arg(::getpid());
        QFile::remove(aside);
        EXPECT_TRUE(QFile::copy(m_dumps->filePath(QStringLiteral("state-%1.png").arg(m_lastDump)), aside));
        EXPECT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()), 0)
            << name.toStdString();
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
    ASSERT_TRUE(Xdotool::input({"mousemove", "0", "0"}));
    startWidget();
    ASSERT_TRUE(Xdotool::onWindow(kTitle, {"windowactivate", "--sync"}));
    QJsonObject shown;
    ASSERT_TRUE(waitForWidget([](const QJsonObject& d) { return d.value("active").toBool(); }, &shown))
        << QJsonDocument(shown).toJson().toStdString();
    EXPECT_FALSE(item(shown, QStringLiteral("Close")).value("visible").toBool(true))
        << QJsonDocument(shown).toJson().toStdString();
    ASSERT_TRUE(Xdotool::input({"key", "Escape"}));
    EXPECT_TRUE(ends());

    // The close button shows while the pointer is over the widget; a click on it ends it.
    // The next widget comes up and stays: no key is left held down from the one before.
    startWidget();
    ASSERT_TRUE(Xdotool::onWindow(kTitle, {"mousemove", "--window", "%1", "14", "14"}));
    ASSERT_TRUE(waitForWidget([](const QJsonObject& d) { return item(d, QStringLiteral("Close")).value("visible").toBool(); },
                              &shown))
        << QJsonDocument(shown).toJson().toStdString();
    keepScreenshot(QStringLiteral("close-button"));
    ASSERT_TRUE(Xdotool::input({"click", "1"}));
    EXPECT_TRUE(ends());
}

} // namespace
