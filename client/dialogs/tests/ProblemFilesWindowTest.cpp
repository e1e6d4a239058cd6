/*
 * Checks the window that lists files with backup problems, from its sorting rules up to showing a
 * file on the desktop. The first two tests call the static text and comparison functions directly.
 * The fixture tests put a fake service behind the real client: a list set on the service reaches
 * the table when the window is shown or prepared again, and a row is then revealed over D-Bus or
 * through a replaced folder opener. The service has to run before the client connects, and the
 * revealer's shared settings are put back after each fixture test, since they outlive the window.
 */
#include "DialogsTestSupport.h"

#include "client/dialogs/KRFileRevealer.h"
#include "client/dialogs/KRProblemFileInfoSorting.h"
#include "client/dialogs/KRProblemFilesController.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "testing/FakeConsoleUser.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>

namespace {

// Builds one entry. With no failure text the description has to come from the type number; a
// failure text given here takes its place.
KRProblemFileInfo problem(const QString& path, qint32 type, const QString& failure = QString())
{
    KRProblemFileInfo info;
    info.setSubscriptionId(QStringLiteral("sub-1"));
    info.setFilePath(path);
    info.setProblemType(type);
    info.setBackupFailedDescription(failure);
    return info;
}

QString text(const char* key)
{
    return textOf("KRProblemFileInfoSorting", key);
}

// A file manager on a private bus: answers ShowItems and notes the items.
class FakeFileManager : public QDBusVirtualObject {
public:
    // Grows across calls, so its size tells how many items have been asked for since the object
    // was made.
    QStringList shown;
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                              "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
                              "</interface>");
    }
    // False leaves a message unhandled, so Qt answers the caller with an error; true means the
    // reply has been dealt with here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        // The first argument is the list of item URIs; if it is absent, value(0) is an empty
        // variant and nothing is added.
        shown << message.arguments().value(0).toStringList();
        // A virtual object gets no automatic reply, so without this a caller waiting for one would
        // run into its timeout.
        connection.send(message.createReply());
        return true;
    }
};

} // namespace

// Pairs type numbers with texts: 6 and 10 share one, 9 is the plain backup failure and 11 stands
// for a number without a text of its own. The last case has type 1 plus a failure text, and the
// failure text wins over the name-too-long one.
TEST(KRProblemFileInfoSorting, DescriptionsByKindAndTheFailureTextFirst)
{
    const struct {
        KRProblemFileInfo info;
        QString description;
    } cases[] = {
        {problem("/a", 0), text("KRProblemNone")},
        {problem("/a", 1), text("KRProblemFileNameTooLong")},
        {problem("/a", 2), text("KRProblemFileConvertedTooLong")},
        {problem("/a", 3), text("KRProblemFolderNameTooLong")},
        {problem("/a", 4), text("KRProblemFolderConvertedTooLong")},
        {problem("/a", 5), text("KRProblemPathTooLong")},
        {problem("/a", 6), text("KRProblemUnsupportedCharacters")},
        {problem("/a", 10), text("KRProblemUnsupportedCharacters")},
        {problem("/a", 7), text("KRProblemNoReadPermissionsOnFile")},
        {problem("/a", 8), text("KRProblemNoReadPermissionsOnFolder")},
        {problem("/a", 9), "Backup failed"},
        {problem("/a", 11), text("KRProblemUnknown")},
        {problem("/a", 1, "The appliance refused the upload"), "The appliance refused the upload"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRProblemFileInfoSorting::getProblemDescription(c.info), c.description) << c.info.getProblemType();
    EXPECT_NE(text("KRProblemUnknown"), QStringLiteral("KRProblemUnknown")) << "has an English text";
    // Both entries have the path "/a", so the answer comes from the type: 8 is a folder, 7 a file.
    EXPECT_TRUE(KRProblemFileInfoSorting::isFolder(problem("/a", 8)));
    EXPECT_FALSE(KRProblemFileInfoSorting::isFolder(problem("/a", 7)));
}

TEST(KRProblemFileInfoSorting, ComparisonsPutMissingValuesFirst)
{
    using S = KRProblemFileInfoSorting;
    // An empty path leaves neither a name nor a path to compare. Such an entry sorts before one
    // that has them, and two of them are equal.
    const KRProblemFileInfo none = problem(QString(), 1);
    EXPECT_EQ(S::nameComparison(none, problem("/x/b", 1)), -1);
    EXPECT_EQ(S::nameComparison(problem("/x/b", 1), none), 1);
    EXPECT_EQ(S::nameComparison(none, none), 0);
    EXPECT_EQ(S::pathComparison(none, none), 0);
    // Finder order for names: digits as numbers, case ignored; plain order for paths.
    EXPECT_EQ(S::nameComparison(problem("/z/file10", 1), problem("/a/File9", 1)), 1);
    // By name, file10 follows File9 because 10 is greater than 9, although plain text order would
    // put the digit 1 first. By path, "/z" follows "/a" before the file names matter.
    EXPECT_EQ(S::pathComparison(problem("/z/file10", 1), problem("/a/File9", 1)), 1);
    // Plain order compares character codes, so "B" (66) comes before "a" (97); ignoring case would
    // give 1 here.
    EXPECT_EQ(S::pathComparison(problem("/a/B", 1), problem("/a/a", 1)), -1);
    EXPECT_EQ(S::problemComparison(problem("/a", 9), problem("/a", 9)), 0);
    // Columns are looked up by identifier and the result is a function pointer. An unknown
    // identifier gives null, so a caller has to check before calling through it.
    EXPECT_EQ(S::comparisonForColumn("path"), &S::pathComparison);
    EXPECT_EQ(S::comparisonForColumn("size"), nullptr);
}

class ProblemFilesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake has to be running before the access point connects, or there is nothing to
        // connect to. The assertions end the set-up at the first failure.
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        // Stands in for opening a folder on the desktop. It notes the folder before returning
        // openerWorks, so failed attempts count in opened too.
        KRFileRevealer::setFolderOpener([this](const QUrl& folder) {
            opened << folder.toLocalFile();
            return openerWorks;
        });
    }
    void TearDown() override
    {
        // The opener captured this fixture, so it must be dropped before the fixture is destroyed.
        // Going back to the session bus here also covers a test that stopped at a failed assertion
        // before doing so itself.
        KRFileRevealer::setFolderOpener(nullptr);
        KRFileRevealer::useSessionBus();
        // The access point is shared between tests, so it is unregistered while this test's
        // service still exists; the service member is destroyed after TearDown.
        ServiceAccessPoint::getInstance()->unregisterCallBackObjectFromServer();
    }
    // Reads the displayed text from the table's model in row order, so it checks what the user
    // sees rather than the controller's own list.
    static QStringList column(const KRProblemFilesController& window, int column)
    {
        QStringList texts;
        const QAbstractItemModel* model = window.table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }

    // Declared before the service, so it is in place when SetUp starts the service and is
    // destroyed after it. Its number 4321 is the owner the tests' lists are stored under.
    FakeConsoleUser console{"ann", 4321, 4321};
    std::unique_ptr<FakeKavroService> service;
    QStringList opened;
    bool openerWorks = true;
};

TEST_F(ProblemFilesWindowTest, ListsTheConsoleUsersFilesSortedByEachColumn)
{
    service->setProblemFiles("4321", QVariantList{codableVariant(problem("/home/ann/Docs/b.txt", 7)),
                                                  codableVariant(problem("/home/ann/Music/a10.mp3", 1)),
                                                  codableVariant(problem("/home/ann/Music/A9.mp3", 9)),
                                                  codableVariant(problem("/home/ann/Private", 8))});
    service->setProblemFiles("0", QVariantList{codableVariant(problem("/root/x", 1))});
    auto window = KRProblemFilesController::controller();
    // The window is asked for user 0, who has one file of his own, yet the four files of 4321 must
    // appear: the id passed in does not choose the list.
    window->showWithUserId("0", "Ann's files");
    EXPECT_TRUE(service->calls().contains("getProblemFilesFromOwnerId:4321")) << "always the console user's";
    EXPECT_EQ(window->namesField()->text(), "Ann's files");
    EXPECT_EQ(window->numberField()->text(),
              KRLocalizedFormat::fill(textOf("KRProblemFilesController", "KRProblemFilesNumberFormat"), {"4"}));
    EXPECT_EQ(column(*window, 0), (QStringList{"A9.mp3", "a10.mp3", "b.txt", "Private"}));
    // The path column shows the holding folder, also for an entry that is itself a folder:
    // "/home/ann/Private" gives "/home/ann".
    EXPECT_EQ(column(*window, 1), (QStringList{"/home/ann/Music", "/home/ann/Music", "/home/ann/Docs", "/home/ann"}));
    EXPECT_EQ(column(*window, 2).value(0), "Backup failed");
    saveScreenshot(window->window(), "KRProblemFiles");

    // The selection follows its file through each order.
    window->table()->selectRow(2); // b.txt
    // The clicks build on each other, starting from name order. A click on a new column sorts
    // ascending and a second on the same column reverses it. Column 1 shows folders but sorts by
    // the full path, so A9.mp3 precedes a10.mp3. Column 2 sorts by the description's text, not its
    // number: type 9, "Backup failed", comes before type 1.
    const struct {
        int column;
        bool ascending;
        QStringList paths;
    } clicks[] = {
        {1, true, {"/home/ann/Docs/b.txt", "/home/ann/Music/A9.mp3", "/home/ann/Music/a10.mp3", "/home/ann/Private"}},
        {1, false, {"/home/ann/Private", "/home/ann/Music/a10.mp3", "/home/ann/Music/A9.mp3", "/home/ann/Docs/b.txt"}},
        {2, true, {"/home/ann/Music/A9.mp3", "/home/ann/Music/a10.mp3", "/home/ann/Docs/b.txt", "/home/ann/Private"}},
        {0, true, {"/home/ann/Music/A9.mp3", "/home/ann/Music/a10.mp3", "/home/ann/Docs/b.txt", "/home/ann/Private"}},
    };
    for (const auto& click : clicks) {
        // Emitting the header's signal runs the connected slots without a mouse event, so the sort
        // indicator checked below has to be moved by the window itself.
        window->table()->horizontalHeader()->sectionClicked(click.column);
        QStringList paths;
        for (const KRProblemFileInfo& info : window->problemFiles())
            paths << info.getFilePath();
        EXPECT_EQ(paths, click.paths) << click.column << click.ascending;
        EXPECT_EQ(window->sortAscending(), click.ascending);
        EXPECT_EQ(window->table()->horizontalHeader()->sortIndicatorSection(), click.column);
        const QModelIndexList selected = window->table()->selectionModel()->selectedRows();
        // Stops here if the selection was lost, because first() below needs a non-empty list.
        ASSERT_EQ(selected.size(), 1);
        // A table row is also the index into problemFiles(), so sorting has to keep the two in the
        // same order.
        EXPECT_EQ(window->problemFiles().at(selected.first().row()).getFilePath(), "/home/ann/Docs/b.txt");
    }
    // Sorted by problem descending, then shown again: the order and direction persist.
    window->table()->horizontalHeader()->sectionClicked(2);
    // Column 0 was sorted last, so the first click made column 2 ascending and this one turns it
    // to descending.
    window->table()->horizontalHeader()->sectionClicked(2);
    window->showWithUserId("0", "Ann's files");
    EXPECT_EQ(window->orderingColumn(), 2);
    EXPECT_FALSE(window->sortAscending());
    EXPECT_EQ(column(*window, 2).value(0), text("KRProblemNoReadPermissionsOnFolder"));
}

TEST_F(ProblemFilesWindowTest, AnEmptyListAndAFailingServiceKeepWhatWasShown)
{
    auto window = KRProblemFilesController::controller();
    window->showWithUserId("4321", "Ann");
    EXPECT_EQ(window->table()->model()->rowCount(), 0);
    EXPECT_EQ(window->numberField()->text(),
              KRLocalizedFormat::fill(textOf("KRProblemFilesController", "KRProblemFilesNumberFormat"), {"0"}));
    // Changing the service's list does not touch the window; the new entry appears once prepare()
    // fetches again.
    service->setProblemFiles("4321", QVariantList{codableVariant(problem("/home/ann/a", 1))});
    window->prepare();
    EXPECT_EQ(window->table()->model()->rowCount(), 1);
    // A file without an extension has the plain file icon.
    EXPECT_FALSE(window->table()->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    service->setFailing(true);
    // The fetch fails, and the row from the previous one has to stay instead of the table being
    // emptied.
    window->prepare();
    EXPECT_EQ(column(*window, 0), QStringList{"a"});
    service->setFailing(false);
    window->onHelp();
    window->onOK();
    EXPECT_FALSE(window->window()->isVisible());

    // The shell's command opens the client's one window, the same each time.
    KRProblemFilesController::showProblemFiles("4321", "Ann");
    // This is a different controller from the one above. It is kept between calls, so the same
    // pointer must come back after the second command.
    KRProblemFilesController* shared = KRProblemFilesController::sharedController();
    EXPECT_TRUE(shared->window()->isVisible());
    EXPECT_EQ(shared->problemFiles().size(), 1);
    KRProblemFilesController::showProblemFiles("4321", "Ann");
    EXPECT_EQ(KRProblemFilesController::sharedController(), shared);
    // The shared controller does not belong to this test, so its window is closed by hand rather
    // than left open for later ones.
    shared->onOK();
}

TEST_F(ProblemFilesWindowTest, RevealsThroughTheFileManagerElseOpensTheHoldingFolder)
{
    PrivateSystemBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    // Client and file manager get a named connection each, so they meet on the private bus as two
    // separate programs would.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "dialogs-client");
    ASSERT_TRUE(client.isConnected());
    KRFileRevealer::setBus(client);
    service->setProblemFiles("4321", QVariantList{codableVariant(problem("/home/ann/a b.txt", 7)),
                                                  codableVariant(problem("/home/ann/Private", 8))});
    auto window = KRProblemFilesController::controller();
    window->showWithUserId("4321", "Ann");

    // No file manager on the bus: the holding folder opens; when that fails too, a file
    // brings the open-failed alert and a folder nothing.
    AlertRecorder recorder;
    window->table()->selectRow(0);
    window->handleDoubleClick();
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened, QStringList{"/home/ann"});
    openerWorks = false;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return on the table has to act like a double click. sendEvent delivers at once and does not
    // take ownership, so the event can live on the stack.
    QApplication::sendEvent(window->table(), &enter);
    ASSERT_TRUE(waitFor([&] { return recorder.alerts.size() == 1; }));
    EXPECT_EQ(recorder.alerts, QStringList{textOf("KRProblemFilesController", "KRCCOpenFailed") + " | "
                                           + KRLocalizedFormat::fill(textOf("KRProblemFilesController",
                                                                            "KRCCCannotOpenFile"),
                                                                     {"a b.txt"})});
    window->table()->selectRow(1);
    window->handleDoubleClick();
    // Three attempts by now: the double click that worked, the failed Return key and this failed
    // folder. The alert count stays at 1 because a folder fails silently.
    ASSERT_TRUE(waitFor([&] { return opened.size() == 3; }));
    EXPECT_EQ(recorder.alerts.size(), 1);

    // A file manager on the bus shows the item itself.
    QDBusConnection manager = QDBusConnection::connectToBus(bus.address(), "dialogs-file-manager");
    FakeFileManager fileManager;
    // The object is registered before the service name, so a call made as soon as the name appears
    // finds something to answer it.
    ASSERT_TRUE(manager.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
    ASSERT_TRUE(manager.registerService("org.freedesktop.FileManager1"));
    window->table()->selectRow(0);
    window->handleDoubleClick();
    ASSERT_TRUE(waitFor([&] { return fileManager.shown.size() == 1; }));
    // Items travel as file URIs, so the space in "a b.txt" arrives as %20.
    EXPECT_EQ(fileManager.shown, QStringList{"file:///home/ann/a%20b.txt"});
    // Still three: once the file manager has answered, the folder opener is not tried.
    EXPECT_EQ(opened.size(), 3);
    // The file manager object lives on this test's stack, so it leaves the bus before it is
    // destroyed. The revealer is likewise moved off the client connection before that is closed.
    manager.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("dialogs-file-manager");
    KRFileRevealer::useSessionBus();
    QDBusConnection::disconnectFromBus("dialogs-client");
}
