#pragma once

#include "core/records/ApplianceInfo.h"
#include "client/shell/KRServiceEventsScope.h"
#include "core/records/KRActivityInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

class KRPieView;
class QLabel;
class QWidget;

// The strip along the bottom of the main window: this computer's files still to back up,
// the latest activity's message and the appliance's free space as text and pie. It follows
// the main controller's connection state and, while connected, the service's events; an
// activity marked displayable also pops up as a modal message. Main thread only.
class KRStatusBarViewController : public QObject {
    Q_OBJECT
public:
    // The main controller's connection states; any other value counts as unknown.
    enum ServiceState { Unknown = 1, NotStarted = 2, NotConnected = 3, Connected = 4 };

    // A new controller, owned by the caller, in the unknown state.
    static KRStatusBarViewController* controller(QObject* parent = nullptr);
    ~KRStatusBarViewController() override;

    QWidget* getView() const { return m_view; }
    int getServiceState() const { return m_serviceState; }
    // Stores the state and enters it again: the connected state registers for the
    // service's events (once) and fetches everything; the others unregister and hide the
    // files and activity lines. Free space and pie keep what they showed.
    void setServiceState(int state);
    void setPieAndServerDiskFreeSpace(const ApplianceInfo& applianceInfo);

    // Tests.
    // Whether it follows the service's events (while connected).
    bool followsServiceEvents() const { return m_serviceEvents != nullptr; }
    int getFileInBackups() const { return m_fileInBackups; }

    // The service's events, while connected.
    void setApplianceInfo(const ApplianceInfo& applianceInfo);
    void numberOfFilesOutOfSynchChanged(const QVariant& number);
    void newActivityAvailable(const KRActivityInfo& activity);
    void newActivitiesAvailable(const QList<KRActivityInfo>& activities);

private:
    explicit KRStatusBarViewController(QObject* parent);
    void buildView();
    void buildOptionsForUnknown();
    void buildOptionsForNotStarted();
    void buildOptionsForNotConnected();
    void buildOptionsForConnected();
    void leaveConnected();
    void doUpdateForConnected();
    void setFileBackupsInProgressText(int count);
    void setLastActivityText(const std::optional<KRActivityInfo>& activity);

    QLabel* m_fileBackupsField = nullptr;
    QLabel* m_lastActivityField = nullptr;
    QLabel* m_serverFree = nullptr;
    KRPieView* m_pieServerFree = nullptr;
    QPointer<QWidget> m_view;
    int m_serviceState = Unknown;
    std::unique_ptr<KRServiceEventsScope> m_serviceEvents;
    int m_fileInBackups = 0;
    QString m_fileBackupsFormatter;
    QString m_lastActvitiyFormatter;
    QString m_serverFreeFormat;
};
