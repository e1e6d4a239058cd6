#pragma once

// The Kavro program under Xvfb with the real daemons and the appliance simulator, run as an
// ordinary console user with a home of its own. What the program shows is read from the
// dumps it writes on SIGUSR1 (KRWindowDump), which also carry a test's clicks and typing; a
// screenshot of each state is kept under build/artefacts/Kavro/.
#include "client/shell/ActivityFormatter.h"
#include "client/shell/AlertFormatter.h"
#include "client/shell/KRActivityFormatterBuilder.h"
#include "client/shell/KRAlertFormatterBuilder.h"
#include "client/shell/KRWindowDump.h"
#include "client/shell/UserPreferences.h"
#include "client/testing/VisibleTexts.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Codable.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ipc/Connection.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRig.h"
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// The console user: no account, no rights beyond its own folders.
constexpr uid_t kUser = 47301;

const QString kArtefacts = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");

// Keeps a copy of the screenshot as the artefact of that name. Tests that run side by side
// may keep the same name: the copy is written aside and renamed over it.
inline bool keepArtefact(const QString& screenshot, const QString& name)
{
    const QString target = QStringLiteral("%1/%2.png").arg(kArtefacts, name);
    const QString aside = QStringLiteral("%1.%2").arg(target).arg(::getpid());
    QFile::remove(aside);
    if (!QFile::copy(screenshot, aside))
        return false;
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(aside);
    return false;
}

// Tab tags of the three sets.
const QList<int> kNotStartedTabs{5};
const QList<int> kNotConnectedTabs{7, 6};
const QList<int> kConnectedTabs{1, 2, 3, 4, 6};

inline QJsonObject widgetNamed(const QJsonObject& dump, const QString& name)
{
    for (const QJsonValue& widget : dump.value("widgets").toArray())
        if (widget.toObject().value("name").toString() == name)
            return widget.toObject();
    return {};
}

// A file of that many bytes, its folders made first.
inline void makeFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// A file holding exactly those bytes, its folders made first.
inline void writeContents(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hands the folder and everything in it to the user, links themselves rather than their targets.
inline uid_t ownerOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// What under the folder is not the user's.
inline QStringList notUsers(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString path = it.next(); ownerOf(path) != kUser)
            found << path;
    return found;
}

inline bool giveToUser(const QString& folder)
{
    bool given = ::lchown(QFile::encodeName(folder).constData(), kUser, kUser) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        given = ::lchown(QFile::encodeName(it.next()).constData(), kUser, kUser) == 0 && given;
    return given;
}

// A folder of the user's alone, as a login leaves its home and runtime folder.
inline bool makeUsersFolder(const QString& folder)
{
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0 &&
           ::chown(QFile::encodeName(folder).constData(), kUser, kUser) == 0;
}

// The user's locations while the object lives, so that Paths answers them.
class UsersLocations {
public:
    explicit UsersLocations(const QMap<QByteArray, QByteArray>& environment)
    {
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            if (qEnvironmentVariableIsSet(it.key().constData()))
                m_saved.insert(it.key(), qgetenv(it.key().constData()));
            else
                m_unset.append(it.key());
            qputenv(it.key().constData(), it.value());
        }
    }
    ~UsersLocations()
    {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            qputenv(it.key().constData(), it.value());
        for (const QByteArray& name : std::as_const(m_unset))
            qunsetenv(name.constData());
    }
    UsersLocations(const UsersLocations&) = delete;
    UsersLocations& operator=(const UsersLocations&) = delete;

private:
    QMap<QByteArray, QByteArray> m_saved;
    QList<QByteArray> m_unset;
};

inline QList<int> segmentTags(const QJsonObject& dump)
{
    QList<int> tags;
    for (const QJsonValue& segment : widgetNamed(dump, QStringLiteral("Tabs")).value("segments").toArray())
        tags.append(segment.toObject().value("tag").toInt());
    return tags;
}

// One column of a table's rows, sorted.
inline QStringList column(const QJsonObject& dump, const QString& table, int index)
{
    QStringList cells;
    for (const QJsonValue& row : widgetNamed(dump, table).value("rows").toArray())
        cells.append(row.toArray().at(index).toString());
    cells.sort();
    return cells;
}

class KavroProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareUser(true);
        if (!IsSkipped() && !HasFatalFailure())
            startProgram();
    }

    // The user's folders and preferences, and the rig's console user.
    void prepareUser(bool setupWasSeen)
    {
        if (!ChildProcess::reachableByOtherUsers(QStringLiteral(KAVRO_BINARY_DIR)))
            GTEST_SKIP() << "the build folder cannot be reached by another user";
        KAVRO_REQUIRE_XVFB();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for the daemons' network namespace and port 80";
        // The user's home, its XDG folders and its runtime folder, the user's alone; the
        // folders above them are open to everyone, as on a machine.
        const QString root = qEnvironmentVariable("KAVRO_ROOT");
        m_home = root + QStringLiteral("/users/ann");
        const QString runtime = QFileInfo(Paths::userRuntimeFolder(kUser)).path();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_home).path()) && QDir().mkpath(QFileInfo(runtime).path()));
        ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(m_home).path()));
        ASSERT_TRUE(TemporaryRoot::openDownTo(QFileInfo(runtime).path()));
        m_userEnvironment = BackupRig::userEnvironment(kUser, m_home);
        for (const QString& folder : {m_home, m_home + QStringLiteral("/.config"), m_home + QStringLiteral("/.local"),
                                      m_home + QStringLiteral("/.local/share"),
                                      m_home + QStringLiteral("/.local/state"), runtime})
            ASSERT_TRUE(makeUsersFolder(folder)) << folder.toStdString();
        {
            const UsersLocations users(m_userEnvironment);
            // Unless it is the first start, the setup wizard was completed, so a running
            // session is shown.
            m_preferencesPath = UserPreferences::defaultPrefsPath();
            UserPreferences preferences(m_preferencesPath);
            preferences.setSoftwareSetupWasSeen(setupWasSeen);
            preferences.save();
            // The program logs at the info level, so that its log tells the session's progress.
            const QString logFolder = KRLoggerCfg::loggingFolderFor(QStringLiteral("Kavro"));
            QDir().mkpath(logFolder);
            ASSERT_TRUE(PropertyList::writeFile(logFolder + QStringLiteral("/KavroLogLevel.plist"),
                                                QVariantMap{{kDate, QDateTime::currentDateTimeUtc()}, {kLogLevel, 20}},
                                                0644));
            m_clientLog = logFolder + QStringLiteral("/Kavro.log");
            // The tests of one program share its home: each test's program starts a log of its own.
            QFile::remove(m_clientLog);
        }
        ASSERT_TRUE(giveToUser(m_home));
        ASSERT_TRUE(giveToUser(m_dumps.path()));
        // The rig's console user, from the program's start on.
        m_rig.setConsoleUser(kUser, m_home);
        qputenv("KAVRO_CONSOLE_USER", QStringLiteral("ann:%1:%1").arg(kUser).toUtf8());
        QDir().mkpath(kArtefacts);
    }

    // The program, as the user, in the calling thread's network (with the folders it is
    // opened with, when given).
    void startProgram(const QStringList& arguments = {})
    {
        ChildProcess::Options options;
        options.environment = m_userEnvironment;
        options.environment.insert(KRWindowDump::kFolderVariable, m_dumps.path().toUtf8());
        options.dropUid = kUser;
        options.output = ChildProcess::Stream::Discard;
        options.input = false;
        options.killedWithTheTest = true;
        ASSERT_TRUE(m_kavro.start(QStringLiteral(KAVRO_BINARY_DIR "/client/Kavro"), arguments, options));
        // The first dump tells that the program takes the dump signal.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(m_dumps.filePath(QStringLiteral("state-0.json"))); }, 20000));
        // And that it runs as the user.
        ASSERT_EQ(ownerOf(m_dumps.filePath(QStringLiteral("state-0.json"))), kUser);
    }

    // The dumps of a program that has ended, so that the next one's are counted afresh.
    void forgetDumps()
    {
        QDir dumps(m_dumps.path());
        for (const QString& name : dumps.entryList(QDir::Files))
            dumps.remove(name);
        m_dumpCount = m_lastDump = 0;
    }

    // The daemons' session with the simulator, then the program showing it.
    void startSessionAndProgram()
    {
        startRigSession();
        if (!IsSkipped() && !HasFatalFailure())
            startInSession();
    }

    // The program started (with its arguments) and showing the running session.
    void startInSession(const QStringList& arguments = {})
    {
        startProgram(arguments);
        if (HasFatalFailure())
            return;
        QJsonObject shown;
        ASSERT_TRUE(waitForState(4, kConnectedTabs, &shown, 120000)) << QJsonDocument(shown).toJson().toStdString();
    }

    // What the program shows now (and its screenshot).
    QJsonObject dump(const QString& selectSegment = QString())
    {
        if (!selectSegment.isNull()) {
            QFile select(m_dumps.filePath(QStringLiteral("select")));
            select.open(QIODevice::WriteOnly);
            select.write(selectSegment.toUtf8());
        }
        const int n = ++m_dumpCount;
        m_kavro.signal(SIGUSR1);
        QFile file(m_dumps.filePath(QStringLiteral("state-%1.json").arg(n)));
        waitFor([&] { return file.exists(); }, 20000);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        m_lastDump = n;
        const QJsonObject shown = QJsonDocument::fromJson(file.readAll()).object();
        for (const QString& fault : faultyVisibleTexts(shown))
            if (!m_textFaults.contains(fault))
                m_textFaults.insert(fault, n);
        return shown;
    }

    // Every window and sheet the test had the program show read as a user should read it.
    void TearDown() override
    {
        QStringList faults;
        for (auto it = m_textFaults.cbegin(); it != m_textFaults.cend(); ++it)
            faults.append(QStringLiteral("%1 (first in state-%2)").arg(it.key()).arg(it.value()));
        EXPECT_EQ(faults, QStringList()) << faults.join(QLatin1Char('\n')).toStdString();
    }

    // Dumps until the condition holds or the time is up; the last dump in *last.
    bool waitForProgram(const std::function<bool(const QJsonObject&)>& condition, int milliseconds, QJsonObject* last)
    {
        QDeadlineTimer deadline(testBudget(milliseconds));
        for (;;) {
            *last = dump();
            if (condition(*last))
                return true;
            if (deadline.hasExpired() || !m_kavro.isRunning())
                return false;
            if (m_rigStarted)
                m_rig.waitUntil([] { return false; }, 250);
            else
                QThread::msleep(250);
        }
    }

    // The daemons and the simulator started and their session open. Skips only where the
    // machine cannot hold the rig: a daemon that does not start fails the test.
    void startRigSession(const QJsonObject& storageSettings = {})
    {
        QString reason;
        if (!m_rig.start(&reason, storageSettings)) {
            if (m_rig.isUnavailableHere())
                GTEST_SKIP() << reason.toStdString();
            FAIL() << reason.toStdString();
        }
        m_rigStarted = true;
        ASSERT_TRUE(m_rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    }

    bool waitForState(int state, const QList<int>& tabs, QJsonObject* last, int milliseconds = 60000)
    {
        return waitForProgram(
            [&](const QJsonObject& d) { return d.value("state").toInt() == state && segmentTags(d) == tabs; },
            milliseconds, last);
    }

    // Keeps the last dump's screenshot under the state's name.
    void keepScreenshot(const QString& name)
    {
        EXPECT_TRUE(keepArtefact(m_dumps.filePath(QStringLiteral("state-%1.png").arg(m_lastDump)), name)) << name.toStdString();
    }

    // The program's other windows with that name (a panel, a sheet, an alert) in a dump.
    static QList<QJsonObject> windowsNamed(const QJsonObject& dump, const QString& name)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& window : dump.value("windows").toArray())
            if (window.toObject().value("name").toString() == name)
                found.append(window.toObject());
        return found;
    }
    // The texts of a window's controls with that name, in the window's order.
    static QStringList textsIn(const QJsonObject& window, const QString& name)
    {
        QStringList texts;
        for (const QJsonValue& widget : window.value("widgets").toArray())
            if (widget.toObject().value("name").toString() == name)
                texts.append(widget.toObject().value("text").toString());
        return texts;
    }
    // A request for the next dump ("menu", "dialog", "row", "do"; see KRWindowDump).
    void request(const QString& name, const QByteArray& contents)
    {
        QFile file(m_dumps.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Types into and clicks the controls of the windows with that name, as the user would
    // (control names and texts; a null text clicks), at the next dump.
    void act(const QString& window, const QList<std::pair<QString, QString>>& steps)
    {
        QJsonArray actions;
        for (const auto& [name, text] : steps)
            actions.append(text.isNull() ? QJsonObject{{"window", window}, {"name", name}, {"click", true}}
                                         : QJsonObject{{"window", window}, {"name", name}, {"text", text}});
        request(QStringLiteral("do"), QJsonDocument(actions).toJson());
        dump();
    }
    // Keeps the screenshot of a window of a dump under that name.
    void keepWindow(const QJsonObject& window, const QString& name)
    {
        EXPECT_TRUE(keepArtefact(m_dumps.filePath(window.value("image").toString()), name)) << name.toStdString();
    }

    // The service's alerts and activities as the client formats them, each list sorted.
    QStringList serviceAlertMessages()
    {
        QStringList messages;
        for (const QVariant& element : serviceConnection()->rootProxy<KRAlertManagerProtocol>()->getAllAlerts())
            if (const auto* alert = codableFromVariant<AlertInfo>(element))
                if (const auto record = KRAlertFormatterBuilder::getInstance()->alertFormatterForAlert(*alert))
                    messages.append(alert->getClassId() == QLatin1String("WatchedFolder.ProblemFilesDetected")
                                        ? record->getSummary()
                                        : record->getMessage());
        messages.sort();
        return messages;
    }
    QStringList serviceActivityMessages()
    {
        QStringList messages;
        for (const QVariant& element : serviceConnection()->rootProxy<KRActivityManagerProtocol>()->getAllActivities())
            if (const auto* activity = codableFromVariant<KRActivityInfo>(element))
                if (const auto record = KRActivityFormatterBuilder::getInstance()->activityFormatterForActivity(*activity))
                    messages.append(record->getMessage());
        messages.sort();
        return messages;
    }

    std::shared_ptr<Connection> serviceConnection()
    {
        if (!m_service || !m_service->isValid()) {
            m_service = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
            if (m_service)
                m_service->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        }
        return m_service;
    }

    QString m_home;
    QString m_preferencesPath;
    QMap<QByteArray, QByteArray> m_userEnvironment;
    QString m_clientLog;
    QTemporaryDir m_dumps;
    ChildProcess m_kavro;
    int m_dumpCount = 0;
    // What the dumps showed that no user should read, each with the first dump that showed it.
    QMap<QString, int> m_textFaults;
    int m_lastDump = 0;
    BackupRig m_rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
    bool m_rigStarted = false;
    std::shared_ptr<Connection> m_service;
};

} // namespace
