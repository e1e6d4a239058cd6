#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class Connection;
class KRConnectionProtocol;

// The decisions of the file manager's contextual menu: which of the four commands a
// selection gets and which are enabled, from what KavroService knows of the folder, and
// sending the chosen command. It runs in kavro-cmi-helper, which the file manager's
// module starts for each menu and each command.
class KRPlugin {
public:
    enum CommandId : qint32 {
        kAddFolder = 0,
        kSeparator = 1,
        kViewFolder = 2,
        kShareViaLAN = 3,
        kShareViaWeb = 4,
    };
    struct MenuItem {
        qint32 commandId = 0;
        QString title;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };
    static constexpr double kServiceTimeoutSeconds = 3.0;

    KRPlugin();
    ~KRPlugin();

    // The menu for the selected paths; empty unless exactly one acceptable folder is among
    // them and the service runs an appliance session. Records the context for a command.
    QList<MenuItem> addEntriesInContext(const QStringList& paths);
    // The menus of many selections of one path each, over one connection: the file
    // manager's module asks ahead for the folders it shows. Null for a path the menu of
    // which could not be decided (the service unreachable); empty for one that gets none.
    QList<std::optional<QList<MenuItem>>> entriesForEachPath(const QStringList& paths);
    // Sends the command for the recorded context; nothing for an unknown id or without a
    // session.
    void handleOptionsInContext(qint32 commandId);

    QVariantMap getContextData() const { return m_contextData; }

    // The selected folders that may be offered: existing folders (not links) the console
    // user may read and that isFilepathValid accepts.
    static QStringList folderListFromEntries(const QStringList& paths);
    static bool isFilepathValid(const QString& path);
    static bool isLocalPath(const QString& path);
    static bool isWritable(const QString& path);
    static bool isApplication(const QString& path);
    // A disk image's file system mounted at or below the path ("/" and "/Users" never).
    static bool isMountedDisk(const QString& path);

    // The table of items from the service's facts of the folder.
    struct Situation {
        bool insideExcludedFolder = false;
        bool matched = false;         // a subscription and its share were found
        QString subscriptionLocalPath;
        qint32 shareType = 0;
    };
    static QList<MenuItem> itemsFor(const QString& folder, const Situation& situation);
    static QString titleFor(qint32 commandId, const QString& folder);

private:
    // Connects and leaves the proxy set only while an appliance session runs.
    bool initProxyToServer();
    // The service's backups and shares that decide the menus.
    struct ServiceFacts {
        QVariantList subscriptions;
        QVariantList shares;
    };
    ServiceFacts serviceFacts();
    // The menu of one acceptable folder; records its context. Throws what the service does.
    QList<MenuItem> entriesForFolder(const QString& folder, const ServiceFacts& facts);

    QVariantMap m_contextData;
    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRConnectionProtocol> m_serviceProxy;
};
