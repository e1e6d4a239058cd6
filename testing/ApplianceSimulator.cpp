/*
 * Runs a Python appliance simulator as a child process and exchanges JSON with it through files in
 * a temporary folder. Nearly every setting and order follows one path: copy m_script, change one
 * entry, and write the whole script again, where the simulator picks it up. Results come the other
 * way, from record, state and journal files that are read afresh at each call, with nothing
 * cached. Orders share one list and one counter, which keeps their ids apart. start() replaces the
 * script, so settings made before it are lost, while a restart carries the current one over.
 */
#include "testing/ApplianceSimulator.h"

#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QRandomGenerator>

#include <signal.h>



namespace {

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path + ".new");
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        // Closed before the rename, so that the buffered bytes are in the file when it takes the
        // script's name.
        file.close();
        // Replaced whole, so the simulator never reads half a script.
        QFile::remove(path);
        // QFile::rename does not overwrite an existing file, which is why the old script is
        // removed first.
        QFile::rename(path + ".new", path);
    }
}

}

// Defined here and not in the header, where ChildProcess is only declared: the unique_ptr needs
// the whole type to destroy it.
ApplianceSimulator::ApplianceSimulator() = default;

ApplianceSimulator::~ApplianceSimulator()
{
    // Ends the process while m_folder still exists; the members, and the folder with them, go
    // after this body.
    stop();
}

// Tries up to 20 random addresses and returns once the simulator reports that it listens. On
// false, m_unavailableHere separates a machine that cannot run it, where KAVRO_START_SIMULATOR
// skips the test, from a simulator that failed, where it fails the test.
bool ApplianceSimulator::start(const QJsonObject& script, quint16 port)
{
    stop();
    // Written before the process starts, as the script's path is among its arguments.
    setScript(script);
    m_port = port;
    m_unavailableHere = false;
    m_failure.clear();
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python)) {
        m_unavailableHere = true;
        m_failure = QStringLiteral("the appliance simulator needs %1").arg(python);
        return false;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        QRandomGenerator* random = QRandomGenerator::global();
        m_address = QStringLiteral("127.%1.%2.%3")
                        .arg(random->bounded(1, 255))
                        .arg(random->bounded(0, 256))
                        .arg(random->bounded(1, 255));
        const QStringList arguments{QStringLiteral(KAVRO_SOURCE_DIR "/testing/appliance/simulator.py"),
                                    QStringLiteral("--address"), m_address, QStringLiteral("--port"),
                                    QString::number(port), QStringLiteral("--script"), m_folder.filePath("script.json"),
                                    QStringLiteral("--record"), m_folder.filePath("record.jsonl"),
                                    QStringLiteral("--state"), m_folder.filePath("state.json")};
        ChildProcess::Options options;
        options.input = true; // closing it ends the simulator
        m_process = std::make_unique<ChildProcess>();
        if (!m_process->start(python, arguments, options)) {
            stop();
            m_failure = QStringLiteral("the appliance simulator did not start");
            return false;
        }
        // The simulator prints READY once it listens; any other line, or none in time, counts as a
        // failed start.
        if (m_process->readLine(testBudget(30000)).trimmed() == "READY")
            return true;
        m_process->waitForExit(testBudget(5000));
        // Taken before stop(), which drops the process and its exit code with it. -1 stands for no
        // exit code.
        const int status = m_process->exitCode().value_or(-1);
        stop();
        if (status == 3) // the address is taken: another one
            continue;
        // Status 4: it may not bind there, which only the machine's rights decide.
        m_unavailableHere = status == 4;
        m_failure = m_unavailableHere
                        ? QStringLiteral("the appliance simulator may not listen on port %1 here").arg(port)
                        : QStringLiteral("the appliance simulator failed with status %1 (its errors are above)").arg(status);
        return false;
    }
    // Reached only when all 20 addresses were taken. m_unavailableHere is still false, so the test
    // fails and is not skipped.
    m_failure = QStringLiteral("the appliance simulator found no free address");
    return false;
}

// start() picks at random among some 16.5 million addresses and may hit the former one, so up to
// five starts are made until the address differs. The port stays the same, and m_orders runs on,
// so that new orders do not repeat ids already in the script.
bool ApplianceSimulator::restartElsewhere()
{
    const QString previous = m_address;
    const QJsonObject script = m_script;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!start(script, m_port))
            return false;
        if (m_address != previous)
            return true;
    }
    m_failure = QStringLiteral("the appliance simulator started again on its former address");
    return false;
}

// m_script is the copy that all later changes start from; the file is only ever written from it.
void ApplianceSimulator::setScript(const QJsonObject& script)
{
    m_script = script;
    writeJson(m_folder.filePath("script.json"), script);
}

// Does nothing without a process, so start() and the destructor can call it freely. The files stay
// in the folder, and what was recorded can still be read afterwards.
void ApplianceSimulator::stop()
{
    if (!m_process)
        return;
    // Closing its input ends it.
    m_process->closeInput();
    // A process that outlasts its closed input is killed, and the second wait collects it.
    if (!m_process->waitForExit(testBudget(5000)) && m_process->signal(SIGKILL))
        m_process->waitForExit(testBudget(5000));
    m_process.reset();
}

qint64 ApplianceSimulator::pid() const
{
    return m_process ? m_process->pid() : -1;
}

QString ApplianceSimulator::url(const QString& path) const
{
    const QString port = m_port == 80 ? QString() : QStringLiteral(":%1").arg(m_port);
    return QStringLiteral("http://%1%2%3").arg(m_address, port, path);
}

// No file yet means no requests. The newline after the last record leaves an empty piece at the
// end, which is skipped.
QList<QJsonObject> ApplianceSimulator::requests() const
{
    QList<QJsonObject> requests;
    QFile file(m_folder.filePath("record.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            requests.append(QJsonDocument::fromJson(line).object());
    }
    return requests;
}

// One entry for each request, empty where it names no method, so positions match those in
// requests().
QStringList ApplianceSimulator::requestedMethods() const
{
    QStringList methods;
    for (const QJsonObject& request : requests())
        methods << request.value("method").toString();
    return methods;
}

QJsonObject ApplianceSimulator::applianceState() const
{
    QFile file(m_folder.filePath("state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Counts up instead of setting a flag, so that a second reset also changes the script: a missing
// entry counts as 0 and becomes 1, then 2.
void ApplianceSimulator::resetAppliance()
{
    QJsonObject appliance = m_script.value("appliance").toObject();
    appliance.insert("reset", appliance.value("reset").toInt() + 1);
    QJsonObject script = m_script;
    script.insert("appliance", appliance);
    setScript(script);
}

// The appliance's key goes in as hex digits under its serial, but the bootstrap key as plain text.
QJsonObject ApplianceSimulator::applianceScript(const QString& serial, const QByteArray& key,
                                                const QByteArray& bootstrapKey, const QJsonObject& appliance)
{
    return QJsonObject{{"keys", QJsonObject{{serial, QString::fromLatin1(key.toHex())}}},
                       {"bootstrapKey", QString::fromUtf8(bootstrapKey)},
                       {"appliance", appliance}};
}

QJsonObject ApplianceSimulator::answering(const QVariant& value, const QByteArray& key)
{
    return QJsonObject{{"keys", QJsonObject{{"*", QString::fromLatin1(key.toHex())}}},
                       {"default", QJsonObject{{"value", tagged(value)}}}};
}

// JSON has no kinds for dates or bytes and does not tell integers from doubles, so each value
// travels as a pair of kind and content: 5 becomes ["int",5], the bytes "AB" become
// ["bytes","QUI="]. Lists and maps tag their elements in turn. A type without a case here,
// QStringList among them, becomes ["none"], so pass a QVariantList instead.
QJsonValue ApplianceSimulator::tagged(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool: return QJsonArray{"bool", value.toBool()};
    case QMetaType::Int:
    case QMetaType::LongLong: return QJsonArray{"int", value.toLongLong()};
    case QMetaType::Double: return QJsonArray{"double", value.toDouble()};
    case QMetaType::QString: return QJsonArray{"str", value.toString()};
    case QMetaType::QDateTime:
        // Converted to UTC first, as the text names no zone: 14:00 at two hours ahead of UTC is
        // written as 12:00:00. Milliseconds are dropped.
        return QJsonArray{"date", value.toDateTime().toUTC().toString("yyyyMMdd'T'HH:mm:ss")};
    case QMetaType::QByteArray: return QJsonArray{"bytes", QString::fromLatin1(value.toByteArray().toBase64())};
    case QMetaType::QVariantList: {
        QJsonArray list;
        for (const QVariant& element : value.toList())
            list.append(tagged(element));
        return QJsonArray{"list", list};
    }
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), tagged(it.value()));
        return QJsonArray{"dict", map};
    }
    default: return QJsonArray{"none"};
    }
}

// The reverse of tagged(). "none", an unknown kind or a value that is no array gives an invalid
// QVariant.
QVariant ApplianceSimulator::untagged(const QJsonValue& value)
{
    const QJsonArray item = value.toArray();
    const QString kind = item.at(0).toString();
    const QJsonValue content = item.at(1);
    if (kind == "bool")
        return content.toBool();
    if (kind == "int") {
        const qint64 number = content.toInteger();
        // Integers come back in the smallest type that holds them, whatever they were before: 5 is
        // an int even if it went in as a long long, while 3000000000 changes when cut to 32 bits
        // and so stays a long long.
        return number == qint32(number) ? QVariant(qint32(number)) : QVariant(qlonglong(number));
    }
    if (kind == "double")
        return content.toDouble();
    if (kind == "str")
        return content.toString();
    if (kind == "date") {
        QDateTime date = QDateTime::fromString(content.toString(), "yyyyMMdd'T'HH:mm:ss");
        // The text was read as local time; this marks the same clock time as UTC without shifting
        // it.
        date.setTimeSpec(Qt::UTC);
        return date;
    }
    if (kind == "bytes")
        return QByteArray::fromBase64(content.toString().toLatin1());
    if (kind == "list") {
        QVariantList list;
        for (const QJsonValue& element : content.toArray())
            list.append(untagged(element));
        return list;
    }
    if (kind == "dict") {
        QVariantMap map;
        const QJsonObject object = content.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), untagged(it.value()));
        return map;
    }
    return QVariant();
}

void ApplianceSimulator::setProtocolVersions(const QJsonArray& versions)
{
    QJsonObject appliance = m_script.value("appliance").toObject();
    appliance.insert("protocolVersions", versions);
    QJsonObject script = m_script;
    script.insert("appliance", appliance);
    setScript(script);
}

// An empty list removes the entry and does not store an empty one.
void ApplianceSimulator::setMethodActions(const QString& method, const QJsonArray& actions)
{
    QJsonObject methods = m_script.value("methods").toObject();
    if (actions.isEmpty())
        methods.remove(method);
    else
        methods.insert(method, actions);
    QJsonObject script = m_script;
    script.insert("methods", methods);
    setScript(script);
}

// Replaces the whole "storage" entry, with the orders and holds already in it, so call it before
// queueing or holding anything.
void ApplianceSimulator::enableStorage(const QJsonObject& settings)
{
    QJsonObject script = m_script;
    script.insert("storage", settings);
    setScript(script);
}

// The hold is the presence of the "fetches" key; the rest of the storage entry, orders included,
// is kept.
void ApplianceSimulator::holdFetches(bool held)
{
    QJsonObject script = m_script;
    QJsonObject storage = script.value("storage").toObject();
    if (held)
        storage.insert("fetches", "held");
    else
        storage.remove("fetches");
    script.insert("storage", storage);
    setScript(script);
}

// Holds are kept by path: a second call for the same path replaces its byte count and gate, while
// other files' holds stay.
void ApplianceSimulator::holdDownloads(const QString& relativePath, qint64 bytes, const QString& gate)
{
    QJsonObject script = m_script;
    QJsonObject storage = script.value("storage").toObject();
    QJsonObject held = storage.value("heldDownloads").toObject();
    held.insert(relativePath, QJsonObject{{"after", bytes}, {"holdWhile", gate}});
    storage.insert("heldDownloads", held);
    script.insert("storage", storage);
    setScript(script);
}

void ApplianceSimulator::holdListings(bool held)
{
    QJsonObject script = m_script;
    QJsonObject storage = script.value("storage").toObject();
    if (held)
        storage.insert("listings", "held");
    else
        storage.remove("listings");
    script.insert("storage", storage);
    setScript(script);
}

void ApplianceSimulator::setUploadRules(const QJsonObject& rules)
{
    QJsonObject script = m_script;
    script.insert("uploads", rules);
    setScript(script);
}

// Each prefix has one folder; giving the prefix again changes its folder and leaves the others.
void ApplianceSimulator::serveFolder(const QString& prefix, const QString& folder)
{
    QJsonObject script = m_script;
    QJsonObject downloads = script.value("downloads").toObject();
    downloads.insert(prefix, QJsonObject{{"folder", folder}});
    script.insert("downloads", downloads);
    setScript(script);
}

// Appends to the orders already in the script, which are never taken out here, so every caller
// must give an id not used before.
void ApplianceSimulator::addOrder(QJsonObject order)
{
    QJsonObject script = m_script;
    QJsonObject storage = script.value("storage").toObject();
    QJsonArray orders = storage.value("orders").toArray();
    orders.append(order);
    storage.insert("orders", orders);
    script.insert("storage", storage);
    setScript(script);
}

// The counter is shared by all kinds of order: restore-1 may be followed by delete-2. Without
// paths the entry is left out, which asks for every file of the share.
void ApplianceSimulator::queueRestore(const QString& shareId, const QString& intoSubscriptionId,
                                      const QStringList& paths)
{
    QJsonObject order{{"id", QStringLiteral("restore-%1").arg(++m_orders)},
                      {"restore", shareId},
                      {"into", intoSubscriptionId}};
    if (!paths.isEmpty())
        order.insert("paths", QJsonArray::fromStringList(paths));
    addOrder(order);
}

QString ApplianceSimulator::queueDelete(const QString& subscriptionId, const QString& relativePath, qint64 timestamp)
{
    const QString id = QStringLiteral("delete-%1").arg(++m_orders);
    addOrder(QJsonObject{{"id", id},
                         {"delete", relativePath},
                         {"subscription", subscriptionId},
                         {"timestamp", timestamp}});
    return id;
}

void ApplianceSimulator::queueAlert(const QVariantMap& alert)
{
    // Nil fields are left out, as XML-RPC carries no nil.
    QVariantMap present;
    // Only the alert's own fields are filtered; a null inside a nested map or list would still be
    // sent as "none".
    for (auto it = alert.cbegin(); it != alert.cend(); ++it)
        if (!it.value().isNull())
            present.insert(it.key(), it.value());
    addOrder(QJsonObject{{"id", QStringLiteral("alert-%1").arg(++m_orders)}, {"alert", tagged(present)}});
}

// The contents go to numbered files in a folder named after the order, as the relative paths may
// contain slashes: the first file of store-3 is store-3/1. All are written and closed before the
// order is added, so the simulator finds them complete.
void ApplianceSimulator::storeFiles(const QString& shareId, const QMap<QString, QByteArray>& files)
{
    const QString id = QStringLiteral("store-%1").arg(++m_orders);
    QDir().mkpath(m_folder.filePath(id));
    QJsonObject paths;
    int n = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = m_folder.filePath(QStringLiteral("%1/%2").arg(id).arg(++n));
        QFile file(path);
        // A short write ends the test program at once, since the order would name a file with the
        // wrong contents.
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(path));
        paths.insert(it.key(), path);
    }
    addOrder(QJsonObject{{"id", id}, {"store", shareId}, {"files", paths}});
}

// Hands over only the folder's path, so its files must stay in place until the simulator has taken
// the order.
void ApplianceSimulator::storeFolder(const QString& shareId, const QString& folder, const QString& under)
{
    addOrder(QJsonObject{{"id", QStringLiteral("store-%1").arg(++m_orders)}, {"store", shareId}, {"folder", folder},
                         {"under", under}});
}

// A user already in the script gets the new key; the other users keep theirs.
void ApplianceSimulator::addUserKey(const QString& user, const QByteArray& key)
{
    QJsonObject script = m_script;
    QJsonObject keys = script.value("keys").toObject();
    keys.insert(user, QString::fromLatin1(key.toHex()));
    script.insert("keys", keys);
    setScript(script);
}

void ApplianceSimulator::endFirstDownload(const QString& subscriptionId)
{
    addOrder(QJsonObject{{"id", QStringLiteral("synchronised-%1").arg(++m_orders)}, {"synchronised", subscriptionId}});
}

void ApplianceSimulator::announce(const QJsonObject& records)
{
    addOrder(QJsonObject{{"id", QStringLiteral("announce-%1").arg(++m_orders)}, {"announce", records}});
}

// Changes m_script without writing it, because announce() adds its order to that same copy and
// writes both at once: the new information and the news of it arrive together.
void ApplianceSimulator::setApplianceInfo(const QJsonObject& info)
{
    QJsonObject appliance = m_script.value("appliance").toObject();
    appliance.insert("applianceInfo", info);
    m_script.insert("appliance", appliance);
    announce(QJsonObject{{"applianceInfo", info}});
}

QList<QJsonObject> ApplianceSimulator::storageEvents() const
{
    QList<QJsonObject> events;
    QFile file(m_folder.filePath("storage.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

// Replays the journal from the oldest event, so the last one for a path decides: version, deleted,
// version leaves the second version, while version, deleted leaves nothing. Other kinds of event
// do not change the map.
QMap<QString, ApplianceSimulator::StoredFile> ApplianceSimulator::storedFiles(const QString& shareId) const
{
    QMap<QString, StoredFile> files;
    for (const QJsonObject& event : storageEvents()) {
        if (event.value("share").toString() != shareId)
            continue;
        const QString relpath = event.value("relpath").toString();
        const QString kind = event.value("event").toString();
        if (kind == "deleted") {
            files.remove(relpath);
        } else if (kind == "version" || kind == "reverted") {
            files.insert(relpath, StoredFile{event.value("data").toString(), event.value("metadata").toString(),
                                             event.value("size").toInteger(), event.value("transaction").toString(),
                                             qint32(event.value("posixAttributes").toInteger())});
        }
    }
    return files;
}

// Covers all shares. The cookies are plain JSON values, so they are converted directly and not
// through untagged().
QVariantList ApplianceSimulator::confirmedCookies() const
{
    QVariantList cookies;
    for (const QJsonObject& event : storageEvents()) {
        if (event.value("event").toString() == "confirmed")
            cookies.append(event.value("cookie").toVariant());
    }
    return cookies;
}
