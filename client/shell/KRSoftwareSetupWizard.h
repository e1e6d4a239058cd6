#pragma once

#include "core/records/KRKavroConfiguration.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class KRSoftwareSetupWizard;
class KRTasksMenu;
class QWidget;

// Told by the first-run setup wizard when it closes its window.
class KRSoftwareSetupDelegate {
public:
    virtual ~KRSoftwareSetupDelegate() = default;
    virtual void controllerClosedWindow(KRSoftwareSetupWizard* sender) = 0;
};

// What the main window's controller needs of the first-run setup wizard: running it with
// the known appliances and the folders already backed up, and its answers once it closes.
// The wizard's controller implements it; the shell reaches it through
// KRShellHooks::softwareSetupController.
class KRSoftwareSetupWizard {
public:
    virtual ~KRSoftwareSetupWizard() = default;

    virtual void setDelegate(KRSoftwareSetupDelegate* delegate) = 0;
    // The main menu's Tasks menu, which each run holds until it ends.
    virtual void setTasksMenu(KRTasksMenu* tasksMenu) = 0;
    // The main window, which the wizard's window stays in front of while it runs.
    virtual void setMainWindow(QWidget* window) = 0;
    // A running wizard's window brought in front and given the focus; false when it does not run.
    virtual bool bringForward() = 0;
    virtual void updateWithAlreadyAddedFolders(const QStringList& folders) = 0;
    // The appliances the service knows (KRKavroConfiguration each).
    virtual void runWithDevices(const QVariantList& devices) = 0;
    virtual bool isSetupFinished() const = 0;

    // The answers; a null text when the user gave none.
    virtual QString getEmail() const = 0;
    virtual QString getKavroServerName() const = 0;
    virtual QString getPassword() const = 0;
    virtual QStringList getRecommendedFolders() const = 0;
    virtual std::optional<KRKavroConfiguration> getSelectedConfiguration() const = 0;
};
