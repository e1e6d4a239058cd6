// The notes of the download's root-only work folders, and what the service's start does
// with them after a kill.
#include "service/transfer/KRWorkFolderNotes.h"

#include "platform/Paths.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any ids that differ from those of the account running the tests will do here. Handing files to
// them with chown takes root's rights.
constexpr uid_t kUser = 41234;
constexpr gid_t kGroup = 41235;

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates the missing parent folders too, which is how the "user's own folder" case gets its work
// folder. A failed open ends this helper only; the calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Counts every plain file in the service's temporary folder, hidden ones included, so a comparison
// with an empty list holds only if nothing else keeps files there.
QStringList notes()
{
    return QDir(Paths::location(Paths::DaemonTemporaryFolder)).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class WorkFolderNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = QDir::homePath() + QStringLiteral("/notes-") + QUuid::createUuid().toString(QUuid::Id128);
        m_folder = m_base + QStringLiteral("/user/Documents");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Only "user" and "Documents" change hands; m_base stays with the account running the
        // tests, and so does the "outside" folder made beside them.
        ASSERT_EQ(::chown(local(m_base + QStringLiteral("/user")).constData(), kUser, kGroup), 0);
        ASSERT_EQ(::chown(local(m_folder).constData(), kUser, kGroup), 0);
    }
    void TearDown() override { QDir(m_base).removeRecursively(); }

    // A work folder as a killed restore leaves it: root's, 0700, a fork half written.
    void leaveWorkFolder(const QString& folder) const
    {
        const QString work = folder + QStringLiteral("/.kavro_unzip_folder");
        // The parent must exist already, and a work folder left from an earlier case makes this
        // fail with EEXIST.
        ASSERT_EQ(::mkdir(local(work).constData(), 0700), 0);
        writeFile(work + QStringLiteral("/.kavro_df"), "half");
    }

    QString m_base;
    QString m_folder;
};

TEST_F(WorkFolderNotesTest, ANotedWorkFolderIsNamedUntilItsNoteGoes)
{
    const QString note = KRWorkFolderNotes::add(m_folder);
    ASSERT_FALSE(note.isEmpty());
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The note holds the bare encoded path, with no line end or other framing.
    EXPECT_EQ(file.readAll(), local(m_folder));
    struct stat st {};
    ASSERT_EQ(::stat(local(Paths::location(Paths::DaemonTemporaryFolder)).constData(), &st), 0);
    // The mask keeps the set-id and sticky bits as well, so exactly 0700 passes.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    KRWorkFolderNotes::remove(note);
    EXPECT_EQ(notes(), QStringList());
}

// Each case plants a state, notes a folder and runs the start's removal. What should remain is
// worked out from a listing taken just before.
TEST_F(WorkFolderNotesTest, TheStartRemovesOnlyTheServicesOwnLeftWorkFolders)
{
    const QString outside = m_base + QStringLiteral("/outside");
    const QString work = m_folder + QStringLiteral("/.kavro_unzip_folder");
    struct Case {
        const char* name;
        std::function<void()> plant;
        QString noted;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"left by a kill", [&] { leaveWorkFolder(m_folder); }, m_folder, true},
        {"a noted folder with no work folder left", [] {}, m_folder, true},
        {"a link in its place", [&] {
             // The link leads to a genuine leftover, so following it would delete something that
             // looks right to remove; the check of .kavro_df below would then fail.
             leaveWorkFolder(outside);
             ASSERT_EQ(::symlink(local(outside + QStringLiteral("/.kavro_unzip_folder")).constData(),
                                 local(work).constData()), 0);
         }, m_folder, false},
        {"the user's own folder of that name", [&] {
             writeFile(work + QStringLiteral("/mine"), "keep");
             ASSERT_EQ(::chown(local(work).constData(), kUser, kGroup), 0);
         }, m_folder, false},
        {"a link on the way to the noted folder", [&] {
             leaveWorkFolder(outside);
             // Here the work folder is real, but the noted path itself ends in a link.
             ASSERT_EQ(::symlink(local(outside).constData(), local(m_folder + QStringLiteral("/link")).constData()), 0);
         }, m_folder + QStringLiteral("/link"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(outside));
        c.plant();
        // Taken after planting. For "left by a kill" it holds just the work folder's name and the
        // expectation becomes empty; with no work folder, taking the name out changes nothing. The
        // System filter keeps a link listed even when its target is gone.
        const QStringList before = QDir(c.noted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        ASSERT_FALSE(KRWorkFolderNotes::add(c.noted).isEmpty());

        KRWorkFolderNotes::removeLeftovers();

        QStringList expected = before;
        if (c.removed)
            expected.removeAll(QStringLiteral(".kavro_unzip_folder"));
        EXPECT_EQ(QDir(c.noted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), expected);
        EXPECT_EQ(notes(), QStringList()) << "every note is used once";
        // What a link leads to, and the user's own files, are all still there.
        if (QFileInfo::exists(outside + QStringLiteral("/.kavro_unzip_folder"))) {
            EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/.kavro_unzip_folder/.kavro_df")));
        }
        // isDir follows links, hence the second test: only a real folder that survived must still
        // hold "mine".
        if (QFileInfo(work).isDir() && !QFileInfo(work).isSymLink()) {
            EXPECT_TRUE(QFile::exists(work + QStringLiteral("/mine")));
        }
        ::unlink(local(work).constData());
        ::unlink(local(m_folder + QStringLiteral("/link")).constData());
        // The links were unlinked first, so this meets a real folder or nothing. The cases share
        // these names, and each needs them free.
        QDir(work).removeRecursively();
        QDir(outside).removeRecursively();
    }
}
