#pragma once

#include <QString>

// Before an upgrade's uninstaller deletes the change-history databases, copies the settings
// of every backed-up root folder out of each "Files<serial>.data" into
// "OldFiles<serial>.plist" beside it; KavroService gives them back at its next monitor
// session with that appliance. The databases are only read.
class KRFolderSettingsExporter {
public:
    // Exports every database of the history folder; one that cannot be read yields no list.
    static void extractDBData(const QString& historyFolder);
    // Exports one database to its list; false when it could not be read or the list written.
    static bool exportDatabase(const QString& databasePath, const QString& listPath);
};
