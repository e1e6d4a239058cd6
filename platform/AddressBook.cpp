/*
 * Keeps an in-memory copy of the people and groups found in vCard files and tells listeners what
 * changed between two readings. Each reading builds new lists and indexes beside the old ones,
 * compares the two by unique id, swaps the new ones in, sets the folder watches again and only
 * then emits the signal. Folder events don't cause a reading directly: they start a short timer,
 * and its timeout calls the same reload that the constructor and callers use. Each index holds
 * positions in its list, so list and index have to be replaced together.
 */
#include "platform/AddressBook.h"

#include "platform/FolderEvents.h"
#include "platform/Paths.h"
#include "platform/VCardReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {

// Saving a file is several events (create, writes, rename): one reading after they settle.
constexpr int kSettleMilliseconds = 100;

QString dataHome()
{
    // UserSupportFolder is $XDG_DATA_HOME/kavro.
    return QFileInfo(Paths::location(Paths::UserSupportFolder)).path();
}

// The suffix is what follows the last dot, in any letter case, so "a.b.VCF" counts. A file of
// exactly kMaxFileSize bytes is still accepted.
bool isCardFile(const QFileInfo& info)
{
    const QString suffix = info.suffix().toLower();
    return info.isFile() && (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        && info.size() <= AddressBook::kMaxFileSize;
}

QStringList cardFiles(const QStringList& folders)
{
    QStringList files;
    for (const QString& folder : folders) {
        QStringList inFolder;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (isCardFile(it.fileInfo()))
                inFolder.append(it.filePath());
        }
        // The iterator promises no order. Sorting makes readings repeatable, which matters because
        // the first card with a given UID keeps it. Sorting within each folder leaves the folders
        // in their given order.
        std::sort(inFolder.begin(), inFolder.end());
        files += inFolder;
    }
    // When one folder lies inside another, its files are found twice; the first place in the list
    // is kept.
    files.removeDuplicates();
    return files;
}

// Both indexes must belong to the lists passed with them. The first pass finds new and altered
// records, the second those that are gone. A record whose id changed therefore shows up as one
// deleted and one inserted.
template <class Record>
void differences(const QList<Record>& before, const QHash<QString, qsizetype>& beforeIndex,
                        const QList<Record>& after, const QHash<QString, qsizetype>& afterIndex,
                        AddressBook::Change* change)
{
    for (const Record& record : after) {
        const auto old = beforeIndex.constFind(record.uniqueId);
        if (old == beforeIndex.constEnd())
            change->inserted.append(record.uniqueId);
        else if (!(before.at(*old) == record))
            change->updated.append(record.uniqueId);
    }
    for (const Record& record : before)
        if (!afterIndex.contains(record.uniqueId))
            change->deleted.append(record.uniqueId);
}

} // namespace

QStringList AddressBook::defaultFolders()
{
    return { dataHome() + QStringLiteral("/contacts"),
        Paths::location(Paths::HomeFolder) + QStringLiteral("/.contacts") };
}

AddressBook* AddressBook::sharedAddressBook()
{
    static AddressBook* book = new AddressBook(defaultFolders());
    return book;
}

AddressBook::AddressBook(const QStringList& folders, QObject* parent)
    : QObject(parent), m_folders(folders), m_events(std::make_unique<FolderEvents>()), m_settle(new QTimer(this))
{
    // Lets the change travel through queued connections, which need the type registered.
    qRegisterMetaType<AddressBook::Change>();
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMilliseconds);
    connect(m_settle, &QTimer::timeout, this, &AddressBook::reload);
    if (m_events->isValid()) {
        m_notifier = new QSocketNotifier(m_events->fileDescriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &AddressBook::takeEvents);
    }
    // Nothing can be connected to the signal yet, so this first reading fills the lists unheard.
    reload();
}

// Defined here because the unique_ptr needs the complete FolderEvents type to destroy it.
AddressBook::~AddressBook() = default;

std::optional<AddressBook::Person> AddressBook::personForUniqueId(const QString& uniqueId) const
{
    const auto it = m_personIndex.constFind(uniqueId);
    return it == m_personIndex.constEnd() ? std::nullopt : std::optional<Person>(m_people.at(*it));
}

std::optional<AddressBook::Group> AddressBook::groupForUniqueId(const QString& uniqueId) const
{
    const auto it = m_groupIndex.constFind(uniqueId);
    return it == m_groupIndex.constEnd() ? std::nullopt : std::optional<Group>(m_groups.at(*it));
}

// People are looked up first, so a person whose UID looks like "group:Work" wins over the group of
// that name.
QString AddressBook::recordClassFromUniqueId(const QString& uniqueId) const
{
    if (m_personIndex.contains(uniqueId))
        return kPersonClass;
    if (m_groupIndex.contains(uniqueId))
        return kGroupClass;
    return QString();
}

void AddressBook::reload()
{
    QList<Person> people;
    QHash<QString, qsizetype> personIndex;
    QMap<QString, Group> groupsByName;
    for (const QString& path : cardFiles(m_folders)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The read is capped as well, since the file can have grown after its size was checked.
        const QList<VCardContact> cards = VCardReader::read(file.read(kMaxFileSize));
        for (qsizetype i = 0; i < cards.size(); ++i) {
            const VCardContact& card = cards.at(i);
            if (card.isGroup)
                continue;
            Person person;
            person.uniqueId = card.uid;
            // Group cards count in the index too: in a file with a group card first and a person
            // without UID second, the person gets "<path>#1".
            if (person.uniqueId.isEmpty() || personIndex.contains(person.uniqueId))
                person.uniqueId = path + QLatin1Char('#') + QString::number(i);
            person.firstName = card.firstName;
            person.lastName = card.lastName;
            person.emails = card.emails;
            person.groups = card.categories;
            for (const QString& name : person.groups) {
                Group& group = groupsByName[name];
                group.uniqueId = QStringLiteral("group:") + name;
                group.name = name;
                group.memberIds.append(person.uniqueId);
            }
            personIndex.insert(person.uniqueId, people.size());
            people.append(person);
        }
    }
    // QMap returns its values in key order, which gives the sorting by name.
    QList<Group> groups = groupsByName.values();
    QHash<QString, qsizetype> groupIndex;
    for (qsizetype i = 0; i < groups.size(); ++i)
        groupIndex.insert(groups.at(i).uniqueId, i);

    Change change;
    differences(m_people, m_personIndex, people, personIndex, &change);
    differences(m_groups, m_groupIndex, groups, groupIndex, &change);
    m_people = std::move(people);
    m_personIndex = std::move(personIndex);
    m_groups = std::move(groups);
    m_groupIndex = std::move(groupIndex);
    watchFolders();
    if (!change.inserted.isEmpty() || !change.updated.isEmpty() || !change.deleted.isEmpty())
        emit databaseChanged(change);
}

// Runs after every reading, because a folder that appeared or vanished moves the place to watch.
void AddressBook::watchFolders()
{
    if (!m_events->isValid())
        return;
    for (int id : m_events->ids())
        m_events->remove(id);
    m_awaitedNames.clear();
    for (const QString& folder : m_folders) {
        // A folder not there yet is waited for in the nearest existing folder above it,
        // where only the entry leading to it matters.
        QString target = QDir::cleanPath(folder);
        QByteArray awaited;
        FolderEvents::Scope scope = FolderEvents::Tree;
        // Climbs until a folder exists, leaving the topmost missing entry as the awaited name. For
        // /h/a/b with only /h present, it watches /h for "a"; once "a" appears, the next reading
        // moves the watch to /h/a and waits for "b".
        while (!QFileInfo(target).isDir() && target != QLatin1String("/") && !target.isEmpty()) {
            awaited = QFile::encodeName(QFileInfo(target).fileName());
            target = QFileInfo(target).path();
            scope = FolderEvents::FolderOnly;
        }
        if (!QFileInfo(target).isDir())
            continue;
        const int id = m_events->add(QFile::encodeName(target), scope);
        if (id > 0)
            m_awaitedNames.insert(id, awaited);
    }
}

void AddressBook::takeEvents()
{
    bool relevant = false;
    for (const FolderEvents::Event& event : m_events->readEvents()) {
        // An overflow means events were lost, so only a new reading can tell what happened.
        if (event.type == FolderEvents::Event::Overflow)
            relevant = true;
        for (int id : event.watches) {
            const QByteArray awaited = m_awaitedNames.value(id);
            if (awaited.isEmpty() || event.name == awaited)
                relevant = true;
        }
    }
    // Starting a running timer restarts it, so the reading comes 100 ms after the last relevant
    // event of a burst.
    if (relevant)
        m_settle->start();
}
