#pragma once

#include "testing/ApplianceSimulator.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackNetwork.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The whole suite against the storing appliance simulator, on a network of its own: the
// simulator and its discovery side, the real KavroMonitor and KavroService, and a client
// (kavro-test-client) that prints the service's notifications. Used by the end-to-end
// tests and by scripts/demo. Needs root (a network namespace, port 80) and a temporary
// root already installed (KAVRO_ROOT, HOME).
class BackupRig {
public:
    // Where the built programs are.
    explicit BackupRig(const QString& binaryFolder, const QString& sourceFolder);

    // The console user: root unless set before start() (or before startDaemons(), for the
    // daemons started then). A user of its own runs the rig's kavro-test-client (runClient
    // and the events client) as that uid and group, with that home; the folders are the
    // caller's to make.
    void setConsoleUser(uid_t uid, const QString& home);
    // A program's environment as that user's: HOME, the XDG folders under the home, and the
    // runtime folder a login gives the user (the parent of Paths::userRuntimeFolder).
    static QMap<QByteArray, QByteArray> userEnvironment(uid_t uid, const QString& home);
    // What the appliance answers for its information (config.getApplianceInfo), set
    // before start(): its name and client count unless set.
    void setApplianceInfo(const QJsonObject& info) { m_applianceInfo = info; }
    // Kernel settings of the rig's network ("name=value", as sysctl -w takes them), set
    // before start() makes it, so that the daemons never see it otherwise.
    void setNetworkSettings(const QStringList& settings) { m_networkSettings = settings; }
    // The level the daemons log at, set before start(): info (20) unless told otherwise; the
    // benchmarks take the level an installed suite logs at (40, errors).
    void setDaemonLogLevel(int level) { m_daemonLogLevel = level; }
    // The appliance also announces itself unasked at that interval (seconds), set before
    // start(); it answers only requests unless set.
    void setApplianceAnnounceInterval(double seconds) { m_announceInterval = seconds; }
    ~BackupRig();
    BackupRig(const BackupRig&) = delete;
    BackupRig& operator=(const BackupRig&) = delete;

    // Everything up to the client's registration; the session opens on its own. On
    // failure the reason says what did not start.
    bool start(QString* reason, const QJsonObject& storageSettings = {});
    // The same inside a machine of the test's own (a container that systemd booted, with a
    // network of its own), where the installed suite's units run the daemons: the appliance,
    // its discovery side and the service's settings first, before the units start...
    bool startAppliance(QString* reason, const QJsonObject& storageSettings = {});
    // ...then, once the install has started the units and both daemons serve, the client.
    bool startClientOfInstalledDaemons(QString* reason);
    // After a failed start: whether this machine cannot hold the rig at all (not root, no
    // network namespace), rather than something that did not start.
    bool isUnavailableHere() const { return m_unavailableHere; }
    // Until the service announces the open session (or its failure), or the rig's client
    // found one open when it came.
    bool waitForSession(int milliseconds, QString* reason);

    // A command line of a kavro-test-client run to its end, as the console user or as root;
    // its status, and what it printed in *output when given.
    enum class As { ConsoleUser, Root };
    int runClient(const QStringList& arguments, QByteArray* output = nullptr, As as = As::ConsoleUser);

    // The service's notifications so far (selectorName and the rest), oldest first.
    QList<QJsonObject> events();
    // The events of that name from the index on, each as compact JSON text.
    QStringList toldSince(qsizetype first, const QString& selector);
    // The activities among them, posted one at a time or several together, oldest first.
    QList<QJsonObject> activities();
    // Waits, reading notifications meanwhile, until the condition holds or the time is up.
    // A daemon that ends by itself, not told to, fails the test and ends the wait.
    bool waitUntil(const std::function<bool()>& condition, int milliseconds);

    // The appliance's records of the backup whose subscription has that local path; empty
    // before the appliance knows it.
    struct Backup {
        QString shareId;
        QString monitorId;
        QString subscriptionId;
    };
    Backup backupOf(const QString& localPath) const;

    // A daemon ends as in a crash (SIGKILL); the other one ends itself once their link
    // dies. restartDaemons() then starts both again, as the system's service manager
    // would, with a new event client (events() starts afresh).
    void killService();
    // KavroService told to end (SIGTERM), as the system's service manager stops it.
    void stopService();
    // KavroService held (SIGSTOP), as a hung service, and let go on (SIGCONT).
    void holdService();
    void releaseService();
    void killMonitor();
    // KavroMonitor told to end (SIGTERM), as the system's service manager stops it.
    void stopMonitor();
    bool restartDaemons(QString* reason);
    // The two halves of restartDaemons(), for a test that changes the stores meanwhile.
    bool waitForDaemonsToEnd(QString* reason);
    bool startDaemons(QString* reason);
    // The monitor's history database of the simulated appliance.
    static QString historyDatabasePath();

    // The history database's file rows, by the stored path, with their backup state; and
    // whether SQLite finds the file sound. Empty while the database cannot be read.
    QMap<QString, int> historyRows(QString* integrity = nullptr) const;

    // Fills an empty folder with a sample of what a user's folder holds: nested folders
    // of text, a locked file, a file with Finder info and a resource fork, names with
    // spaces, accents in both normal forms, "%", ":" and a trailing dot, a symbolic link
    // and an empty file; with a sparse file of 2 GiB and one byte when asked. Answers the
    // relative paths of the items it made (files and the link).
    static QStringList makeSampleFolder(const QString& path, int textFiles, bool withSparseFile);
    // Many small files in a hundred folders of root; their relative paths.
    static QStringList makeManyFiles(const QString& root, int count);

    // The serial of the rig's appliance.
    static QString applianceSerial();
    // Discovery's answer for an appliance (testing/appliance/discovery.py describes it).
    static QJsonObject discoveryAnswer(const QString& serial, const QString& name, const QString& address);
    // What discovery answers from the next request on: the rig's appliance (unless turned
    // off) and then the others, each a discovery answer (one with "silent" is turned off).
    bool setDiscoveredAppliances(const QList<QJsonObject>& others, bool rigApplianceTurnedOff, QString* reason);
    // The appliance starts again on another address, as with a new lease of the network's,
    // and answers discovery from there.
    bool moveAppliance(QString* reason);
    // The payloads of the datagrams the discovery responder received (requests and
    // configuration messages), oldest first.
    QStringList discoveryDatagrams() const;

    ApplianceSimulator& simulator() { return m_simulator; }
    // KavroService's process id; 0 while it does not run.
    qint64 servicePid();
    QString logFolder() const;
    // For a failure's message: the service log's warnings and errors and its lines that
    // name the text, the last ones.
    QString serviceLogExcerpt(const QString& text) const;

private:
    bool startChild(std::unique_ptr<ChildProcess>& child, const QString& program, const QStringList& arguments,
                    const ChildProcess::Options& options, QString* reason);
    bool waitUntilServing(ChildProcess& daemon, const QString& name, QString* reason);
    bool installPlugins(QString* reason);
    bool startService(QString* reason);
    bool startMonitor(QString* reason);
    bool startDiscovery(QString* reason);
    bool writeDiscoveryDescription(const QJsonObject& description, QString* reason);
    bool startEventClient(QString* reason);
    void readEvents();
    // The daemon that ended without being told to, and how; empty when none did.
    QString daemonThatEnded();

    ChildProcess::Options asConsoleUser(ChildProcess::Options options) const;
    // Tells the daemons started from now on who is at the console.
    void announceConsoleUser() const;

    QString m_binaries;
    QString m_sources;
    uid_t m_consoleUid = 0;
    QString m_consoleHome;
    bool m_unavailableHere = false;
    QJsonObject m_applianceInfo{{"name", "Basement"}, {"numClients", 1}};
    QStringList m_networkSettings;
    int m_daemonLogLevel = 20;
    double m_announceInterval = 0;
    LoopbackNetwork m_network;
    ApplianceSimulator m_simulator;
    QTemporaryDir m_discoveryFolder;
    std::unique_ptr<ChildProcess> m_discovery;
    std::unique_ptr<ChildProcess> m_monitor;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_client;
    // Set once a daemon is told to end, until they are started again.
    bool m_daemonsMayEnd = false;
    QList<QJsonObject> m_events;
    QByteArray m_eventBuffer;
};
