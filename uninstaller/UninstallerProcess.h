#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The uninstall sequence: removes what the installer placed (the product folder, the
// daemons' jobs and units, the system files, the login item, the client's links, the
// history databases and the installation record) through the root runner, stops the
// suite's processes, and collects every path whose removal failed. The service's
// configuration, the exported folder settings and the logs stay.
class UninstallerProcess {
public:
    static const QString kMissingRecordReason;

    UninstallerProcess() = default;

    void setExtractDBData(bool extract) { m_extractDBData = extract; }
    bool getExtractDBData() const { return m_extractDBData; }

    // Runs the whole sequence; progress (0 to 1) goes to the callback when given. Raises
    // KRException "Exception" only when the installation record cannot be read.
    void runUninstall(const std::function<void(double)>& progress = {});
    QStringList getProblemPaths() const { return m_problemPaths; }

    void doKillTasks();

private:
    void removePath(const QString& path);
    void removeOwnLink(const QString& link);

    QStringList m_problemPaths;
    QStringList m_attemptedPaths; // each path is tried once
    bool m_extractDBData = true;
};
