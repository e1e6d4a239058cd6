#pragma once

#include <QString>
#include <QStringList>

// What the main window's controller asks of the Backup and Restore and the Sharing tabs
// when the file manager's requests (or folders opened on the program) arrive. Each tab's
// controller implements its interface, is reached through KRShellHooks, and posts
// "backupControllerDidAwake" or "shareControllerDidAwake" (no sender) once its page is
// built, so that a request that came earlier is served then.
inline const QString kBackupControllerDidAwake = QStringLiteral("backupControllerDidAwake");
inline const QString kShareControllerDidAwake = QStringLiteral("shareControllerDidAwake");

class KRBackupTabRequests {
public:
    virtual ~KRBackupTabRequests() = default;
    virtual bool isAwake() const = 0;
    virtual void confirmBackupForFolders(const QStringList& folders) = 0;
    virtual void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                                const QString& subscriptionId) = 0;
};

class KRShareTabRequests {
public:
    virtual ~KRShareTabRequests() = default;
    virtual bool isAwake() const = 0;
    virtual void handleContextualMenuViewFolder(const QString& folder, const QString& shareId,
                                                const QString& subscriptionId) = 0;
    virtual void contextualMenuAddShares(const QStringList& folders, bool viaLocal) = 0;
};
