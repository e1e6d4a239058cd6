// The status item as a program: one per user, and what it starts.
#include "statusitem/KRDOServer.h"
#include "statusitem/StatusbarObject.h"

#include "core/util/KRLoggerCfg.h"
#include "platform/ipc/IpcRuntime.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeScript(const QString& path, const QString& marker, QFile::Permissions permissions)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(marker).toUtf8());
    script.close();
    return script.setPermissions(permissions);
}

} // namespace

// A second status item of the same user cannot serve the client's name: it says so and ends
// with status 0, and the first one goes on serving.
TEST(StatusItemProgram, SecondInstanceOfAUserEnds)
{
    const QString program = QStringLiteral(KAVRO_BINARY_DIR "/statusitem/KavroStatusItem");
    ChildProcess::Options options;
    options.environment.insert("QT_QPA_PLATFORM", "offscreen");
    options.output = ChildProcess::Stream::Discard;
    options.errors = ChildProcess::Stream::Discard;
    options.killedWithTheTest = true;
    ChildProcess first;
    ASSERT_TRUE(first.start(program, {}, options));
    const QString name = KRDOServer::connectionName();
    const QString socket = IpcRuntime::folderForName(name) + QLatin1Char('/') + name;
    ASSERT_TRUE(waitFor([&] { return QFile::exists(socket); }, 20000));

    ChildProcess second;
    ASSERT_TRUE(second.start(program, {}, options));
    ASSERT_TRUE(second.waitForExit(testBudget(20000)));
    EXPECT_EQ(second.exitCode(), std::optional<int>(0));
    const QString log = KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroStatusItem")) + "/KavroStatusItem.log";
    EXPECT_TRUE(readAll(log).contains(QStringLiteral("KavroStatusItem DOServer could not register the client listener.")))
        << readAll(log).toStdString();
    EXPECT_TRUE(first.isRunning());
    first.terminate();
}

// The client is the program "Kavro" beside the status item; a design bundle name stands for
// the program of that name; what is not an executable file is not started.
TEST(StatusItemProgram, StartsOnlyExecutablePrograms)
{
    EXPECT_EQ(StatusbarObject::clientApplicationPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Kavro"));
    QTemporaryDir folder;
    const auto run = [&](const QString& name, const QString& called, QFile::Permissions permissions) {
        const QString marker = folder.filePath(name + QStringLiteral(".started"));
        EXPECT_TRUE(writeScript(folder.filePath(name), marker, permissions));
        StatusbarObject::Options standalone;
        standalone.pollService = false;
        standalone.linkToService = false;
        standalone.serveClient = false;
        StatusbarObject::statusBarObject(standalone)->startApplication(folder.filePath(called));
        return marker;
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString started = run(QStringLiteral("Kavro"), QStringLiteral("Kavro.app"), executable);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(started); }, 10000));
    const QString plain = run(QStringLiteral("Plain"), QStringLiteral("Plain"), QFile::ReadOwner | QFile::WriteOwner);
    const QString missing = folder.filePath(QStringLiteral("Missing.started"));
    StatusbarObject::Options standalone;
    standalone.pollService = false;
    standalone.linkToService = false;
    standalone.serveClient = false;
    StatusbarObject::statusBarObject(standalone)->startApplication(folder.filePath(QStringLiteral("Missing.app")));
    // Whatever would have started has had the time the first one needed.
    const QString control = run(QStringLiteral("Control"), QStringLiteral("Control"), executable);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(control); }, 10000));
    EXPECT_FALSE(QFile::exists(plain));
    EXPECT_FALSE(QFile::exists(missing));
}
