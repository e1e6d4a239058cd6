#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class ChildProcess;

// Runs testing/appliance/simulator.py for one test, on an address of its own in
// 127.0.0.0/8 picked at random (another one when taken), and reads what it received.
// See simulator.py for the script and the record.
class ApplianceSimulator {
public:
    ApplianceSimulator();
    ~ApplianceSimulator();
    ApplianceSimulator(const ApplianceSimulator&) = delete;
    ApplianceSimulator& operator=(const ApplianceSimulator&) = delete;

    // Starts and waits until it listens. False when it does not: isUnavailableHere() tells
    // whether the machine is why (no Python, or no right to bind the port: port 80 needs
    // root), failure() what went wrong.
    bool start(const QJsonObject& script, quint16 port = 80);
    bool isUnavailableHere() const { return m_unavailableHere; }
    QString failure() const { return m_failure; }
    // Takes effect from the next request on.
    void setScript(const QJsonObject& script);
    void stop();
    // Ends and starts again with the same script on another address, as an appliance
    // given a new one by the network; its records start again from the script's.
    bool restartElsewhere();

    QString address() const { return m_address; }
    // Its process, -1 while it does not run (a benchmark reads its CPU time).
    qint64 pid() const;
    quint16 port() const { return m_port; }
    // http://address[:port]/path
    QString url(const QString& path) const;
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;
    // The methods of those requests, in order.
    QStringList requestedMethods() const;

    // The appliance's records (script entry "appliance", appliance_state.py) as it last
    // wrote them: "clients", "localUsers", "remoteUsers", "subscriptions", "monitors",
    // "shares", each an object keyed by id (remote users by e-mail address). Empty
    // before the first request; a reset shows from the next request on, whatever it is.
    QJsonObject applianceState() const;
    // The appliance forgets every client and user it learnt (and every other record but
    // those the script gives) from the next request on.
    void resetAppliance();

    // The protocol versions the appliance offers from the next request on (["2.1"] unless set).
    void setProtocolVersions(const QJsonArray& versions);
    // How a method is answered from the next request on: the actions in turn, the last one
    // repeating (see simulator.py); no actions gives the method back to the appliance.
    void setMethodActions(const QString& method, const QJsonArray& actions);

    // The appliance stores files from the next request on (storage.py): backups reported
    // by the client are fetched and kept as versions, restore and delete orders are handed
    // out on request. "settings" holds the entry's further settings ("sleep", "batch").
    void enableStorage(const QJsonObject& settings = {});
    // While held, the folder listings asked for are answered but not handed out; released,
    // those kept back go out with the next work (listings.py).
    void holdListings(bool held);
    // While held, the changes a client reports are taken but their contents are not asked
    // for: they stay not backed up. Released, the fetches kept back go out with the next work.
    void holdFetches(bool held);
    // From the next request on, a GET of a stored version of the file (by its path in its
    // share) sends its first `bytes` and then nothing more while the file `gate` exists:
    // the client is caught in the middle of that file until the test removes the gate. Each
    // such GET is recorded, once those bytes are out, with "held" (downloads.py).
    void holdDownloads(const QString& relativePath, qint64 bytes, const QString& gate);
    // How PUTs of one-time URLs are answered from the next request on (files.py, "uploads").
    void setUploadRules(const QJsonObject& rules);
    // From the next request on, a GET of the prefix (ending in "/") followed by plain names
    // answers the regular file of those names in the folder, as often as it is asked
    // (downloads.py): a benchmark fetches stored files without an order for each.
    void serveFolder(const QString& prefix, const QString& folder);
    // Hands out, with the target subscription client's next work, one "syncagent.filesPut"
    // order for the newest version of every stored file of the share (or of those paths).
    void queueRestore(const QString& shareId, const QString& intoSubscriptionId, const QStringList& paths = {});
    // Hands out a "syncagent.fileDelete" order of that local file; its cookie is
    // {"order", "subscriptionId", "relPath"}. Returns the order's id.
    QString queueDelete(const QString& subscriptionId, const QString& relativePath, qint64 timestamp);
    // Hands out a "syncagent.setAlertInfo" of the alert (its dictionary form) to every
    // client the appliance knows, with their next work.
    void queueAlert(const QVariantMap& alert);
    // Stores a first version of each file (relative path, contents) in the share, as if
    // another computer had backed it up; a synchronisation of the share downloads them.
    void storeFiles(const QString& shareId, const QMap<QString, QByteArray>& files);
    // The same for every regular file below a folder (left where it is), by its path in
    // the folder below `under`: a share of many files without a backup of each.
    void storeFolder(const QString& shareId, const QString& folder, const QString& under = QString());
    // Another HTTP user the simulator accepts calls from, signed with that key: a baseline
    // client of the tests' own.
    void addUserKey(const QString& user, const QByteArray& key);
    // The appliance tells the subscription's client that its first download is over: the
    // subscription becomes type 0 (kept in step both ways).
    void endFirstDownload(const QString& subscriptionId);
    // Records the appliance learns during the session, told to every client it knows with
    // their next work (peers.py): "clients", "localUsers", "remoteUsers" (a web account
    // created), "shares" (one received from another computer's user), each a list of plain
    // records, and "applianceInfo".
    void announce(const QJsonObject& records);
    // What the appliance answers for its information from the next request on, told to
    // every client as a change (its "serviceState" is the web connection's state).
    void setApplianceInfo(const QJsonObject& info);

    struct StoredFile {
        QString data;     // the file that holds the version's contents
        QString metadata; // the file that holds its AppleDouble metadata; empty without one
        qint64 size = 0;
        QString transaction;
        qint32 posixAttributes = 0;
    };
    // The newest version of every file of the share that is not deleted, by relative path
    // (a revert's version included).
    QMap<QString, StoredFile> storedFiles(const QString& shareId) const;
    // The cookies that client.confirmFileOp handed back, oldest first.
    QVariantList confirmedCookies() const;

    // A script for a whole session: the appliance keeps its records, agrees session keys
    // under the bootstrap key, and checks the configuration calls under the appliance's
    // key for its serial. "appliance" holds the entry's further settings.
    static QJsonObject applianceScript(const QString& serial, const QByteArray& key, const QByteArray& bootstrapKey,
                                       const QJsonObject& appliance = {});

    // A script that answers every method with the value, signed under the key for any user.
    static QJsonObject answering(const QVariant& value, const QByteArray& key);
    // Values in the simulator's tagged JSON form, both ways.
    static QJsonValue tagged(const QVariant& value);
    static QVariant untagged(const QJsonValue& value);

    // The storing appliance's journal (storage.py, listings.py), oldest first: versions,
    // deletions, confirmations, reverts, undeletes and purges.
    QList<QJsonObject> storageEvents() const;

private:
    void addOrder(QJsonObject order);

    QTemporaryDir m_folder;
    QJsonObject m_script;
    std::unique_ptr<ChildProcess> m_process;
    int m_orders = 0;
    QString m_address;
    quint16 m_port = 0;
    bool m_unavailableHere = false;
    QString m_failure;
};

// Starts the simulator in a test: skips the test where the machine cannot let it listen,
// fails it when the simulator itself does not start.
#define KAVRO_START_SIMULATOR(simulator, ...)                                                      \
    do {                                                                                           \
        if (!(simulator).start(__VA_ARGS__)) {                                                     \
            if ((simulator).isUnavailableHere())                                                   \
                GTEST_SKIP() << (simulator).failure().toStdString();                               \
            FAIL() << (simulator).failure().toStdString();                                         \
        }                                                                                          \
    } while (0)
