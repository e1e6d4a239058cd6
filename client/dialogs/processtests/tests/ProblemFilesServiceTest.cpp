// The problem files window against the real KavroService and KavroMonitor and the appliance
// simulator: a backup of a user's folder meets a file its owner may not read and two names
// the appliance cannot take, and the window lists exactly those, sorted by each column.
// Its screenshot is kept under build/artefacts/Kavro/.
#include "client/dialogs/KRProblemFileInfoSorting.h"
#include "client/dialogs/KRProblemFilesController.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/Screenshots.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "core/protocols/KRProblemFilesManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Codable.h"
#include "platform/Paths.h"
#include "platform/ipc/Connection.h"
#include "testing/ChildProcess.h"
#include "testing/FakeConsoleUser.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The console user: no account, no rights beyond its own folders.
constexpr uid_t kUser = 47302;

// Missing parents are made too, but mode 0700 and the new owner go to the last folder alone. The
// parents have to be opened separately or the user cannot get down to it.
bool makeUsersFolder(const QString& folder)
{
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0
        && ::chown(QFile::encodeName(folder).constData(), kUser, kUser) == 0;
}

// The mode is set last, after the contents are written and the file is closed, so even a file with
// mode 0000 can be filled first.
bool writeUsersFile(const QString& path, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("contents\n");
    file.close();
    return ::chown(QFile::encodeName(path).constData(), kUser, kUser) == 0
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Reads the texts through the table's model from top to bottom, so the result shows the order of
// the rows as well as their contents.
QStringList column(const KRProblemFilesController& window, int column)
{
    QStringList texts;
    const QAbstractItemModel* model = window.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

} // namespace

TEST(ProblemFilesService, TheWindowListsTheProblemFilesOfARealBackupSortedByEachColumn)
{
    // Conditions the machine cannot offer, such as a reachable build folder, a display or root,
    // end the test as skipped and not as failed.
    if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
        GTEST_SKIP() << "the build folder cannot be reached by another user";
    KAVRO_REQUIRE_XVFB();
    // Root is needed for the fixture as well: chown to kUser fails for an ordinary user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for the daemons' network namespace and port 80";
    KRShellResources::installTexts();

    // The user's home and runtime folder, the user's alone; the folders above them open.
    const QString root = qEnvironmentVariable("KAVRO_ROOT");
    const QString home = root + QStringLiteral("/users/bob");
    const QString runtime = QFileInfo(Paths::userRuntimeFolder(kUser)).path();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(home).path()) && QDir().mkpath(QFileInfo(runtime).path()));
    // The folders above the user's own must let another user pass, otherwise kUser could not reach
    // even the folders it owns.
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(home).path()));
    ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(runtime).path()));
    for (const QString& folder : {home, runtime, home + QStringLiteral("/Documents")})
        ASSERT_TRUE(makeUsersFolder(folder)) << folder.toStdString();
    const QString documents = home + QStringLiteral("/Documents");
    const QString unreadable = QStringLiteral("secret.txt");
    const QString wide = QStringLiteral("smile ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(".txt");
    // The name has 104 characters, well within the 255 bytes a Linux file name may take, so the
    // file can be made here and the trouble starts with the appliance's form of it.
    const QString tooLong = QString(100, QLatin1Char(':')) + QStringLiteral(".txt");
    ASSERT_TRUE(writeUsersFile(documents + QStringLiteral("/fine.txt"), 0644));
    // Mode 0000 denies reading to the owner too; the permission check does not stop root, so the
    // problem appears when the file is read with the user's rights.
    ASSERT_TRUE(writeUsersFile(documents + QLatin1Char('/') + unreadable, 0000));
    ASSERT_TRUE(writeUsersFile(documents + QLatin1Char('/') + wide, 0644));
    ASSERT_TRUE(writeUsersFile(documents + QLatin1Char('/') + tooLong, 0644));

    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
    rig.setConsoleUser(kUser, home);
    const FakeConsoleUser console("bob", kUser, kUser);
    QString reason;
    if (!rig.start(&reason)) {
        // A rig that cannot run on this machine is a skip; any other failed start is a real
        // failure.
        if (rig.isUnavailableHere())
            GTEST_SKIP() << reason.toStdString();
        FAIL() << reason.toStdString();
    }
    ASSERT_TRUE(rig.waitForSession(testBudget(60000), &reason)) << reason.toStdString();
    ASSERT_EQ(rig.runClient({"add-folder", documents}), 0);

    // The service knows the three problems once the monitor's scan has reported them.
    std::shared_ptr<Connection> service = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
    ASSERT_TRUE(service);
    service->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    const QString ownerId = QString::number(kUser);
    // The scan runs in other processes, so the count is polled until it reaches three. The fourth
    // file, fine.txt, must not be counted; a list that passes on to four without being seen at
    // three would run into the time limit.
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            return service->rootProxy<KRProblemFilesManagerProtocol>()->getProblemFilesFromOwnerId(ownerId).toList().size()
                == 3;
        },
        testBudget(120000)))
        << "logs: " << rig.logFolder().toStdString();

    // The window, linked to the real service as the client is.
    ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
    auto window = KRProblemFilesController::controller();
    window->showWithUserId(ownerId, QStringLiteral("bob"));
    const QString description = QCoreApplication::translate("KRProblemFileInfoSorting", "KRProblemFileConvertedTooLong");
    // The window opens in ascending name order: ':' sorts before letters, and "secret" before
    // "smile". The absence of fine.txt shows that a readable file with an ordinary name is left
    // out.
    EXPECT_EQ(column(*window, 0), (QStringList{tooLong, unreadable, wide}));
    EXPECT_EQ(column(*window, 1), (QStringList{documents, documents, documents}));
    // The rows follow the names here, and the order of the problem texts depends on their
    // translation, so both lists are sorted and compared by content alone.
    QStringList problems = column(*window, 2);
    problems.sort();
    QStringList expected{description,
                         QCoreApplication::translate("KRProblemFileInfoSorting", "KRProblemNoReadPermissionsOnFile"),
                         QCoreApplication::translate("KRProblemFileInfoSorting", "KRProblemUnsupportedCharacters")};
    expected.sort();
    EXPECT_EQ(problems, expected);
    saveScreenshot(window->window(), QStringLiteral("KRProblemFiles-RealService"));

    // Each column orders the rows, and a second click reverses them.
    for (int columnIndex : {1, 2, 0}) {
        for (bool ascending : {true, false}) {
            // Calling the header's signal directly has the effect of a click without needing mouse
            // positions.
            window->table()->horizontalHeader()->sectionClicked(columnIndex);
            const KRProblemFileInfoSorting::Comparison compare = KRProblemFileInfoSorting::comparisonForColumn(
                QStringList{"name", "path", "problem"}.at(columnIndex));
            const QList<KRProblemFileInfo>& rows = window->problemFiles();
            // For descending order the sign is turned round, so one test serves both directions.
            // Equal neighbours give 0 and pass: all three paths are the same, so for column 1 the
            // direction is really tested by sortAscending() below.
            for (qsizetype i = 1; i < rows.size(); ++i)
                EXPECT_LE(compare(rows.at(i - 1), rows.at(i)) * (ascending ? 1 : -1), 0) << columnIndex << ascending;
            EXPECT_EQ(window->sortAscending(), ascending);
        }
    }
    // The link is given up while the service still runs; the rig, declared earlier, is destroyed
    // after the window.
    ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
}
