#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FolderEvents;
class QSocketNotifier;
class QTimer;

// The user's address book: the vCard files (.vcf, .vcard) found in the contacts folders
// and below them, read with VCardReader, and watched for changes. A card is a person
// unless it is a group card; every category of a person is a group of that name, whose
// members are the people in it. A person's unique id is its UID, or, when it has none or
// an earlier card took it, "<file path>#<index of the card in the file>"; a group's is
// "group:" and its name. Files larger than kMaxFileSize are not read.
//
// Changes on disk are noticed through inotify (a folder that does not exist yet is
// waited for in the nearest folder above it that does) and reported, a moment later so
// that one save is one report, by the signal databaseChanged with the unique ids of the
// people and groups inserted, updated and deleted. Main thread only.
class AddressBook : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;
    static inline const QString kPersonClass = QStringLiteral("ABPerson");
    static inline const QString kGroupClass = QStringLiteral("ABGroup");

    struct Person {
        QString uniqueId;
        QString firstName;
        QString lastName;
        QStringList emails; // in the card's order
        QStringList groups; // names of its categories
        bool operator==(const Person&) const = default;
    };
    struct Group {
        QString uniqueId;
        QString name;
        QStringList memberIds; // unique ids of its people, in the address book's order
        bool operator==(const Group&) const = default;
    };
    struct Change {
        QStringList inserted;
        QStringList updated;
        QStringList deleted;
    };

    // $XDG_DATA_HOME/contacts and ~/.contacts.
    static QStringList defaultFolders();
    // The user's own address book over the default folders, made on first use.
    static AddressBook* sharedAddressBook();

    // Reads the folders now and starts watching them.
    explicit AddressBook(const QStringList& folders, QObject* parent = nullptr);
    ~AddressBook() override;

    // In the order of the folders, of the files' paths in each and of the cards in each file.
    QList<Person> people() const { return m_people; }
    // Sorted by name.
    QList<Group> groups() const { return m_groups; }
    std::optional<Person> personForUniqueId(const QString& uniqueId) const;
    std::optional<Group> groupForUniqueId(const QString& uniqueId) const;
    // kPersonClass, kGroupClass, or empty for an id that names nothing.
    QString recordClassFromUniqueId(const QString& uniqueId) const;

    // Reads the folders again at once; a difference is reported by databaseChanged.
    void reload();

signals:
    void databaseChanged(const AddressBook::Change& change);

private:
    void watchFolders();
    void takeEvents();

    QStringList m_folders;
    QList<Person> m_people;
    QList<Group> m_groups;
    QHash<QString, qsizetype> m_personIndex;
    QHash<QString, qsizetype> m_groupIndex;
    std::unique_ptr<FolderEvents> m_events;
    QHash<int, QByteArray> m_awaitedNames; // watch id -> the entry awaited there; empty: any change
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
};

Q_DECLARE_METATYPE(AddressBook::Change)
