/*
 * Gives the privileged-command tests their own files and a runner that only records.
 * RecordingFixture puts an AuthorizationRecordingRunner into the Authorization singleton before
 * each test and takes it out afterwards, so commands can be checked by the runs they ask for. The
 * free helpers make, read and inspect files below a work folder named after the suite and the
 * test.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Authorization.h"
#include "platform/AuthorizationRecordingRunner.h"
#include "platform/Paths.h"
#include "privileged/RootAuthorization.h"
#include "testing/QtPrinters.h"

using Recorded = AuthorizationRecordingRunner::Run;

inline void PrintTo(const Recorded& run, std::ostream* os)
{
    *os << run.tool.constData();
    for (const QByteArray& argument : run.arguments)
        *os << " [" << argument.constData() << "]";
}

// A folder of the test's own inside its temporary root, for the files the commands act on.
inline QString workFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = Paths::machinePath(QStringLiteral("/work/%1.%2").arg(test->test_suite_name(), test->name()));
    QDir().mkpath(folder);
    return folder;
}

inline void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    // Set explicitly, because the mode given at creation is narrowed by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline QByteArray readFile(const QString& path)
{
    // An unreadable file and an empty one both give an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Drops the file type but keeps setuid, setgid and sticky: a folder's 042750 becomes 02750. A
    // failed lstat leaves the zeroed struct, hence 0.
    return st.st_mode & 07777;
}

inline bool existsAt(const QString& path)
{
    struct stat st {};
    // A dangling link counts as existing, since lstat does not follow it.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Every command of a test goes to a recording runner, in the installer's form unless the
// test says otherwise.
class RecordingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        RootAuthorization::getInstance()->setForm(RootAuthorization::InstallerForm);
        auto runner = std::make_unique<AuthorizationRecordingRunner>();
        // Taken before the move empties runner; the pointer owns nothing and is only for use until
        // TearDown.
        m_runner = runner.get();
        Authorization::getInstance()->setRunner(std::move(runner));
        m_work = workFolder();
    }
    void TearDown() override { Authorization::getInstance()->setRunner(nullptr); }

    QList<Recorded> takeRuns()
    {
        QList<Recorded> runs = m_runner->runs();
        m_runner->clearRuns();
        return runs;
    }

    AuthorizationRecordingRunner* m_runner = nullptr;
    QString m_work;
};

inline Recorded run(const char* tool, QList<QByteArray> arguments)
{
    return {QByteArray(tool), std::move(arguments)};
}

inline QByteArray b(const QString& path)
{
    return QFile::encodeName(path);
}
