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

    // The sequence's steps, in their order.
    enum Step { StoppingServices, RemovingHistory, RemovingPrograms, RemovingSystemFiles, RemovingLinks, RemovingRecord };
    static constexpr int kStepCount = RemovingRecord + 1;

    UninstallerProcess();

    void setExtractDBData(bool extract) { m_extractDBData = extract; }
    bool getExtractDBData() const { return m_extractDBData; }
    // Only root reads the history folder: a process of another user has the installed
    // uninstaller export and remove the databases as root (through the root runner).
    void setHistoryThroughRunner(bool throughRunner) { m_historyThroughRunner = throughRunner; }

    // The history step alone, as root: the folder settings exported when asked, then the
    // change-history databases removed; the exported lists and the other history files stay.
    void removeHistoryDatabases();

    // Told of each step as it begins, on the thread that runs the sequence.
    void setStepObserver(std::function<void(Step)> observer) { m_stepObserver = std::move(observer); }

    // Runs the whole sequence; progress (0 to 1) goes to the callback when given. Raises
    // KRException "Exception" only when the installation record cannot be read.
    void runUninstall(const std::function<void(double)>& progress = {});
    QStringList getProblemPaths() const { return m_problemPaths; }

    void doKillTasks();

private:
    void removePath(const QString& path);
    void removeOwnLink(const QString& link);
    void removeHistoryAsRoot(const QString& installFolder);

    QStringList m_problemPaths;
    QStringList m_attemptedPaths; // each path is tried once
    bool m_extractDBData = true;
    bool m_historyThroughRunner;
    std::function<void(Step)> m_stepObserver;
};
