// The built module loaded the way the file manager loads it (g_module_open, initialise,
// list types, the menu provider's file items for file-info objects), against the real
// KavroService with a backed-up folder, and a command passed on to the client.
// GLib's headers first: Qt's keyword macros would change their "signals" fields.
#include <gmodule.h>
#include <nautilus-extension.h>

#include "testing/endtoend/BackupRigFixture.h"

#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// A file-info object as the file manager hands them out: its location and kind.
struct TestFileInfo {
    GObject parent;
};
struct TestFileInfoClass {
    GObjectClass parent_class;
};

GFile* testGetLocation(NautilusFileInfo* info)
{
    return g_file_new_for_path(static_cast<const char*>(g_object_get_data(G_OBJECT(info), "path")));
}
gboolean testIsDirectory(NautilusFileInfo* info)
{
    return g_file_test(static_cast<const char*>(g_object_get_data(G_OBJECT(info), "path")), G_FILE_TEST_IS_DIR);
}
char* testGetUri(NautilusFileInfo* info)
{
    GFile* location = testGetLocation(info);
    char* uri = g_file_get_uri(location);
    g_object_unref(location);
    return uri;
}
void testFileInfoInit(gpointer gIface, gpointer)
{
    auto* iface = static_cast<NautilusFileInfoInterface*>(gIface);
    iface->get_location = testGetLocation;
    iface->is_directory = testIsDirectory;
    iface->get_uri = testGetUri;
}

GType testFileInfoType()
{
    static GType type = [] {
        const GTypeInfo info{sizeof(TestFileInfoClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                             sizeof(TestFileInfo), 0, nullptr, nullptr};
        const GType made = g_type_register_static(G_TYPE_OBJECT, "KavroTestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo fileInfo{testFileInfoInit, nullptr, nullptr};
        g_type_add_interface_static(made, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return made;
    }();
    return type;
}

GObject* fileInfo(const QString& path)
{
    GObject* info = static_cast<GObject*>(g_object_new(testFileInfoType(), nullptr));
    g_object_set_data_full(info, "path", g_strdup(QFile::encodeName(path).constData()), g_free);
    return info;
}

// The file manager's loader: a type module that opens the library and calls its entry points.
struct LoaderModule {
    GTypeModule parent;
    GModule* library;
    void (*initialize)(GTypeModule*);
    void (*listTypes)(const GType**, int*);
    void (*shutdown)();
};
struct LoaderModuleClass {
    GTypeModuleClass parent_class;
};

gboolean loaderLoad(GTypeModule* module)
{
    auto* loader = reinterpret_cast<LoaderModule*>(module);
    loader->library = g_module_open(KAVRO_CMI_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!loader->library)
        return FALSE;
    if (!g_module_symbol(loader->library, "nautilus_module_initialize", reinterpret_cast<gpointer*>(&loader->initialize))
        || !g_module_symbol(loader->library, "nautilus_module_list_types", reinterpret_cast<gpointer*>(&loader->listTypes))
        || !g_module_symbol(loader->library, "nautilus_module_shutdown", reinterpret_cast<gpointer*>(&loader->shutdown))) {
        g_module_close(loader->library);
        return FALSE;
    }
    loader->initialize(module);
    return TRUE;
}
void loaderUnload(GTypeModule* module)
{
    auto* loader = reinterpret_cast<LoaderModule*>(module);
    loader->shutdown();
    g_module_close(loader->library);
}
void loaderClassInit(gpointer klass, gpointer)
{
    G_TYPE_MODULE_CLASS(klass)->load = loaderLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = loaderUnload;
}

GType loaderType()
{
    static GType type = [] {
        const GTypeInfo info{sizeof(LoaderModuleClass), nullptr, nullptr, loaderClassInit, nullptr, nullptr,
                             sizeof(LoaderModule), 0, nullptr, nullptr};
        return g_type_register_static(G_TYPE_TYPE_MODULE, "KavroTestModuleLoader", &info, GTypeFlags(0));
    }();
    return type;
}

// The console user's status item: what the service asks of it.
class RecordingStatusItem : public KRStatusbarObjectProtocol {
public:
    void connectedToDromo() override {}
    void notConnectedToDromo() override {}
    void startApplication(const QString& path) override { started << path; }
    void kavroWasRestoredFromAnotherComputer() override {}
    void networkIsUp() override {}
    void networkIsDown() override {}
    void dromoIsUp() override {}
    void dromoIsDown() override {}
    void addImageRequest(const KRImageRequestInfo&) override {}
    void addImageRequests(const QVariantList&) override {}
    void purgeImageRequestsWithShareId(const QString&) override {}
    // Served on the test's main thread only.
    QStringList started;
};

struct ShownItem {
    QString label;
    bool sensitive;
    bool operator==(const ShownItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownItem& item)
{
    return out << item.label.toStdString() << (item.sensitive ? " (on)" : " (off)");
}

class KavroCMIModule : public BackupRigFixture {
protected:
    void SetUp() override
    {
        BackupRigFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Where the installer puts the helper.
        const QString libexec = Paths::location(Paths::LibexecFolder);
        ASSERT_TRUE(QDir().mkpath(libexec));
        ASSERT_TRUE(QFile::copy(KAVRO_CMI_HELPER, libexec + "/kavro-cmi-helper"));

        GTypeModule* module = G_TYPE_MODULE(g_object_new(loaderType(), nullptr));
        ASSERT_TRUE(g_type_module_use(module));
        const GType* types = nullptr;
        int count = 0;
        reinterpret_cast<LoaderModule*>(module)->listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        provider = static_cast<GObject*>(g_object_new(types[0], nullptr));
        ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(provider));

        // The console user (root here) has a status item.
        service = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        ASSERT_TRUE(service);
        service->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        service->rootProxy<KRConnectionProtocol>()->registerStatusbarObject(statusItem, QStringLiteral("0"));
    }
    void TearDown() override
    {
        for (GObject* item : items)
            g_object_unref(item);
        if (provider)
            g_object_unref(provider);
    }

    // The menu items for the selected paths, as the file manager would show them.
    QList<ShownItem> menuFor(const QStringList& paths)
    {
        // The file manager's main loop runs between menus.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        GList* files = nullptr;
        for (const QString& path : paths)
            files = g_list_append(files, fileInfo(path));
        GList* provided = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
        nautilus_file_info_list_free(files);
        QList<ShownItem> shown;
        for (GList* l = provided; l; l = l->next) {
            char* label = nullptr;
            gboolean sensitive = FALSE;
            g_object_get(l->data, "label", &label, "sensitive", &sensitive, nullptr);
            shown.append({QString::fromUtf8(label), bool(sensitive)});
            g_free(label);
            items.append(G_OBJECT(l->data));
        }
        g_list_free(provided);
        return shown;
    }

    // The file manager shows a folder: it asks for the extra facts of every item shown, from
    // the providers that give them.
    void show(const QStringList& paths)
    {
        if (!NAUTILUS_IS_INFO_PROVIDER(provider))
            return;
        if (!pipesBeforeShowing)
            pipesBeforeShowing = openPipes();
        // What the file manager runs when a provider finishes later: nothing is waited for here.
        GClosure* updated = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
        g_closure_ref(updated);
        g_closure_sink(updated);
        for (const QString& path : paths) {
            GObject* info = fileInfo(path);
            NautilusOperationHandle* handle = nullptr;
            nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(provider), NAUTILUS_FILE_INFO(info), updated,
                                                    &handle);
            g_object_unref(info);
        }
        g_closure_unref(updated);
    }

    // Serves the file manager's main loop until every helper the module started for the
    // folders shown has ended and its answer is taken: what the user does after a moment.
    // The module reads a helper's answer through a pipe that it closes once the answer is
    // in, so this process holds no more pipes than before the folders were shown. (A helper's
    // process says less: it is a copy of this process until it runs the helper's program.)
    bool settled()
    {
        const bool done = rig.waitUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return openPipes() <= pipesBeforeShowing.value_or(0);
            },
            testBudget(60000));
        pipesBeforeShowing.reset();
        return done;
    }

    static int openPipes()
    {
        int pipes = 0;
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd);
            if (::readlink(link.constData(), target, sizeof target - 1) > 0 && qstrncmp(target, "pipe:", 5) == 0)
                ++pipes;
        }
        return pipes;
    }

    // The menu once the helper's answer has come: the file manager shows what came within
    // the module's wait, and a later menu of the same selection what came after.
    bool menuBecomes(const QStringList& paths, const QList<ShownItem>& expected)
    {
        return rig.waitUntil([&] { return menuFor(paths) == expected; }, testBudget(60000));
    }

    GObject* provider = nullptr;
    // What the test process held before folders were shown and a helper was asked about them.
    std::optional<int> pipesBeforeShowing;
    QList<GObject*> items;
    std::shared_ptr<Connection> service;
    std::shared_ptr<RecordingStatusItem> statusItem = std::make_shared<RecordingStatusItem>();
};

TEST_F(KavroCMIModule, TheMenuFollowsTheServiceAndAddReachesTheClient)
{
    QTemporaryDir workspace;
    const QString backedUp = workspace.filePath("Documents");
    const QString other = workspace.filePath("Music");
    BackupRig::makeSampleFolder(backedUp, 2, false);
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(rig.runClient({"add-folder", backedUp}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.backupOf(backedUp).subscriptionId.isEmpty(); }, testBudget(120000)));
    // The service's caches know the backup once its job is done.
    ASSERT_TRUE(rig.waitUntil([&] { return menuFor({backedUp}).value(1).sensitive; }, testBudget(60000)));

    auto four = [](const QString& name, bool add, bool view, bool web, bool lan) {
        return QList<ShownItem>{{QStringLiteral("Add Folder \"%1\" to Kavro Backups").arg(name), add},
                                {QStringLiteral("View Folder \"%1\" in Kavro").arg(name), view},
                                {QStringLiteral("Share folder \"%1\" via the Web").arg(name), web},
                                {QStringLiteral("Share folder \"%1\" via the Local Network").arg(name), lan}};
    };
    EXPECT_TRUE(menuBecomes({backedUp}, four("Documents", false, true, true, true)))
        << ::testing::PrintToString(menuFor({backedUp}));
    EXPECT_TRUE(menuBecomes({workspace.path()}, four(QFileInfo(workspace.path()).fileName(), false, false, false, false)))
        << ::testing::PrintToString(menuFor({workspace.path()}));
    EXPECT_EQ(menuFor({backedUp, other}), QList<ShownItem>());
    EXPECT_EQ(menuFor({backedUp + "/locked.txt"}), QList<ShownItem>());

    ASSERT_TRUE(menuBecomes({other}, four("Music", true, false, false, false)))
        << ::testing::PrintToString(menuFor({other}));
    nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(items.at(items.size() - 4)));
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            for (const QJsonObject& event : rig.events())
                if (event.value("selectorName").toString() == "contextualMenuAddFoldersToBackup:"
                    && event.value("folderList").toArray() == QJsonArray{other})
                    return true;
            return false;
        },
        testBudget(30000)));
    EXPECT_TRUE(rig.waitUntil([&] { return !statusItem->started.isEmpty(); }, testBudget(30000)));
    EXPECT_EQ(statusItem->started.value(0).section(QLatin1Char('/'), -1), "Kavro.app");
}

// Every processor kept busy twice over by spinning threads, for as long as the test needs it
// and never beyond a bound of its own.
class BusyMachine {
public:
    BusyMachine()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const long threads = 2 * std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < threads; ++i)
            m_threads.emplace_back([this, until] {
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
                }
            });
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The helper starts and asks the service more slowly than the file manager waits for a menu,
// the more so on a busy machine: the module asks ahead for the folders the file manager
// shows, so that the first menu of a backed-up folder already has its items, even when the
// service has stopped answering since. Showing folders and opening menus with the service
// held never keeps the file manager waiting.
TEST_F(KavroCMIModule, TheFirstMenuOfAShownFolderHasItsItemsOnABusyMachine)
{
    QTemporaryDir workspace;
    const QString backedUp = workspace.filePath("Letters");
    const QString other = workspace.filePath("Scans");
    const QString later = workspace.filePath("Later");
    BackupRig::makeSampleFolder(backedUp, 2, false);
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QDir().mkpath(later));
    ASSERT_EQ(rig.runClient({"add-folder", backedUp}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.backupOf(backedUp).subscriptionId.isEmpty(); }, testBudget(120000)));
    // The service's caches know the backup once its job is done: asked of the helper
    // itself, so that the module has not seen the folder yet.
    const QString helper = Paths::location(Paths::LibexecFolder) + "/kavro-cmi-helper";
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            QByteArray output;
            return ChildProcess::run(helper, {"examine", backedUp}, testBudget(30000), &output) == 0
                && output.contains("\n2\t1\t");
        },
        testBudget(60000)));

    const QList<ShownItem> backedUpMenu{{"Add Folder \"Letters\" to Kavro Backups", false},
                                        {"View Folder \"Letters\" in Kavro", true},
                                        {"Share folder \"Letters\" via the Web", true},
                                        {"Share folder \"Letters\" via the Local Network", true}};
    const QList<ShownItem> otherMenu{{"Add Folder \"Scans\" to Kavro Backups", true},
                                     {"View Folder \"Scans\" in Kavro", false},
                                     {"Share folder \"Scans\" via the Web", false},
                                     {"Share folder \"Scans\" via the Local Network", false}};
    BusyMachine busy;
    show({backedUp, other, backedUp + "/locked.txt"});
    ASSERT_TRUE(settled());
    // From here on the service answers nothing: only what the module knows can show.
    rig.holdService();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(menuFor({backedUp}), backedUpMenu);
    // The file manager's own bound for a menu.
    EXPECT_LT(timer.elapsed(), testBudget(80));
    EXPECT_EQ(menuFor({other}), otherMenu);
    // Folders shown while the service is held, and a menu of one never answered: nothing
    // keeps the file manager waiting.
    timer.restart();
    show({later, other});
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(menuFor({later}), QList<ShownItem>());
        EXPECT_EQ(menuFor({other}), otherMenu);
    }
    // Far below the helper's own time-out with the service (3 s).
    EXPECT_LT(timer.elapsed(), testBudget(1500));
    rig.releaseService();
}

// The file manager shows no menu until the module answers: a service that is stopped (held
// as a hung one) or gone never keeps it waiting for the helper. The bound is far below the
// helper's own time-out (3 s) and far above the module's wait.
TEST_F(KavroCMIModule, TheMenuComesAtOnceWhenTheServiceHangsOrIsGone)
{
    QTemporaryDir workspace;
    const QString folder = workspace.filePath("Pictures");
    const QString another = workspace.filePath("Videos");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(another));
    const QList<ShownItem> offered{{"Add Folder \"Pictures\" to Kavro Backups", true},
                                   {"View Folder \"Pictures\" in Kavro", false},
                                   {"Share folder \"Pictures\" via the Web", false},
                                   {"Share folder \"Pictures\" via the Local Network", false}};
    ASSERT_TRUE(menuBecomes({folder}, offered)) << ::testing::PrintToString(menuFor({folder}));

    const auto timedMenuFor = [&](const QStringList& paths, qint64* milliseconds) {
        QElapsedTimer timer;
        timer.start();
        const QList<ShownItem> shown = menuFor(paths);
        *milliseconds = timer.elapsed();
        return shown;
    };
    constexpr qint64 kBound = 1500;
    rig.holdService();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        qint64 elapsed = 0;
        // The answer of a moment ago stands in; a selection never answered gets nothing.
        EXPECT_EQ(timedMenuFor({folder}, &elapsed), offered);
        EXPECT_LT(elapsed, kBound);
        EXPECT_EQ(timedMenuFor({another}, &elapsed), QList<ShownItem>());
        EXPECT_LT(elapsed, kBound);
    }
    rig.releaseService();
    // Once the service answers again, so does the menu.
    EXPECT_TRUE(menuBecomes({another}, {{"Add Folder \"Videos\" to Kavro Backups", true},
                                        {"View Folder \"Videos\" in Kavro", false},
                                        {"Share folder \"Videos\" via the Web", false},
                                        {"Share folder \"Videos\" via the Local Network", false}}))
        << ::testing::PrintToString(menuFor({another}));

    rig.killService();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        qint64 elapsed = 0;
        timedMenuFor({folder}, &elapsed);
        EXPECT_LT(elapsed, kBound);
    }
}

} // namespace
