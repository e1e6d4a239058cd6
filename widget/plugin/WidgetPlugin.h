#pragma once

#include "core/records/ApplianceInfo.h"
#include "core/records/KRFolderTransferInformation.h"
#include "platform/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ClockTimer;
class Connection;
class KRConnectionProtocol;

// The desktop widget's native half: the sixteen methods its script calls, a checker
// that looks for KavroService every 2.0 s until the link state changes, and the
// service's events ("KavroClientNotification") that keep the figures current.
//
// Link states: 1 not yet tried, 2 KavroService not reachable, 3 reachable without an
// appliance session, 4 reachable with a session.
class WidgetPlugin : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KavroWidgetPlugin)
public:
    static constexpr double kCheckSeconds = 2.0;
    static constexpr int kNameMargin = 162;
    static constexpr int kWidthWithoutDate = 168;

    explicit WidgetPlugin(QObject* parent = nullptr);
    ~WidgetPlugin() override;

    Q_INVOKABLE void registerToServiceNotifications();
    Q_INVOKABLE void unregisterFromServiceNotifications();
    Q_INVOKABLE void logMessage(const QString& message);
    Q_INVOKABLE int isConnected() const;
    Q_INVOKABLE QString getServiceStateText() const;
    Q_INVOKABLE QString getDromoName(int width) const;
    Q_INVOKABLE QString getComputersBackedUp() const;
    Q_INVOKABLE QString getFilesBackedUp() const;
    Q_INVOKABLE QString getLastCompleted() const;
    Q_INVOKABLE bool isInitialFilesBackupInProgress() const;
    Q_INVOKABLE bool isFilesBackupInProgress() const;
    Q_INVOKABLE QString getFilesRemaining() const;
    Q_INVOKABLE double getPercentage() const;
    Q_INVOKABLE QString getPercentageValueAsString() const;
    Q_INVOKABLE QString getFreeSpaceValueAsString() const;
    Q_INVOKABLE int getNeededWidth() const;

    // Spaces as "&nbsp;", so that the widget's text never wraps inside a value.
    static QString convertToNonBreakingString(const QString& text);

private:
    void startServiceChecker();
    void daemonChecker();
    bool tryConnectToServer();
    void connectionToServiceDidDie();
    void constructConnectionState();
    void notificationDispatcher(const DistributedNotificationCenter::Notification& notification);
    void dropServerProxy();
    // Ends the widget's process (10.4 only).
    void destroyInstance();
    // The service's cached appliance figures; none when they cannot be had.
    std::optional<ApplianceInfo> applianceInfo() const;

    std::shared_ptr<KRConnectionProtocol> m_serverProxy;
    std::shared_ptr<Connection> m_connection;
    std::optional<KRFolderTransferInformation> m_folderUploadInfo;
    int m_serviceState = 1;
    QVariant m_remainingFiles;
    QDateTime m_lastCompletedDate;
    unsigned m_OSVersion = 0;
    std::unique_ptr<ClockTimer> m_checker;
    std::optional<DistributedNotificationCenter::Token> m_serviceEvents;
    std::optional<NotificationCenter::Token> m_deathObservation;
    std::optional<DistributedNotificationCenter::Token> m_destroyRequests;
};
