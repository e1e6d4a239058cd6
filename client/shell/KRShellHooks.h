#pragma once

#include <QMap>
#include <QString>

#include <functional>

class QWidget;
class KRKavroConfiguration;

// Where the windows that other components of the client provide plug into the shell: the
// setup wizard, the preferences panel, the problem-files window, the discovery and browser
// tabs, the maker's help pages and the daemon commands. A hook left empty means that
// window does not exist in this build: the menu item or tab that needs it is disabled.
class KRShellHooks {
public:
    static KRShellHooks* getInstance();

    // The page of a tab other components provide (tags 2, 3, 4 and 7), by tag; a tag left out
    // means that tab is not built.
    QMap<int, std::function<QWidget*(QWidget* parent)>> tabPages;
    // Runs the first-run setup wizard (when it was never completed).
    std::function<void()> showSoftwareSetup;
    // Opens the preferences panel.
    std::function<void()> showPreferences;
    // Opens the problem-files window for a user id and the name it shows.
    std::function<void(const QString& userId, const QString& name)> showProblemFiles;
    // Opens the appliance's configuration sheet.
    std::function<void(const KRKavroConfiguration& configuration)> configureAppliance;
    // Runs the change-restore-password sheet over a window.
    std::function<void(QWidget* window)> changeRestorePassword;
    // Opens the maker's page for a help topic.
    std::function<void(const QString& topic)> openHelpTopic;
    // The service commands: restart and stop the daemons.
    std::function<void()> restartServices;
    std::function<void()> stopServices;

    // Every hook this build leaves empty, by name (for the About panel and the logs).
    QStringList missingHooks() const;

private:
    KRShellHooks() = default;
};
