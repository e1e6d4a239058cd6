#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AlertInfo;
class KRActivityInfo;
class KRFolderTransferInformation;
class KRWebUserInfo;

// The events that the service's stores announce to the desktop client. The object that
// posts them is installed once at start; with none installed the events go nowhere.
class KRClientBridge {
public:
    virtual ~KRClientBridge() = default;

    virtual void webUserCreated(const KRWebUserInfo& webUser) = 0;
    virtual void newAlertAvailable(const AlertInfo& alert) = 0;
    virtual void alertChanged(const AlertInfo& alert) = 0;
    virtual void alertDeleted(const AlertInfo& alert) = 0;
    virtual void allAlertsDeleted() = 0;
    virtual void newActivityAvailable(const KRActivityInfo& activity) = 0;
    virtual void newActivitiesAvailable(const QList<KRActivityInfo>& activities) = 0;
    virtual void removeFileBackingUpActivity(const KRActivityInfo& activity) = 0;
    virtual void allActivitiesDeleted() = 0;
    virtual void lastCompletedDateChanged(const QDateTime& date) = 0;
    virtual void enableWebAccessForNewBackupsChanged(bool enabled) = 0;
    // Events of the transfer engine; bridges that do not show transfers may ignore them.
    virtual void uploadProgressForFolder(const KRFolderTransferInformation& folderUploadInfo) {}
    virtual void downloadProgressForFolder(const std::optional<KRFolderTransferInformation>& folderDownloadInfo) {}
    virtual void numberOfFilesOutOfSynchChanged(qint64 number) {}
    // The owner's number of problem files changed.
    virtual void newProblemFilesFound(int newProblemFilesNumber, const QString& ownerId) {}

    // The installed bridge, or null. Installing replaces the previous one.
    static std::shared_ptr<KRClientBridge> clientBridge();
    static void setClientBridge(std::shared_ptr<KRClientBridge> bridge);
};
