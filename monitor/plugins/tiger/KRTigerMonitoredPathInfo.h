#pragma once

#include <QString>

#include <atomic>
#include <memory>

// One watched root of the 10.4 monitor: the caller's user data (not owned), the root's
// path as given, its volume's case sensitivity, and the tree watch that follows it (-1
// while the folder cannot be watched; retried at every latency tick).
class KRTigerMonitoredPathInfo {
public:
    KRTigerMonitoredPathInfo(void* userData, const QString& folderPath, bool isCaseSensitive)
        : _userData(userData), _folderPath(folderPath), _isCaseSensitive(isCaseSensitive)
    {
    }
    static std::shared_ptr<KRTigerMonitoredPathInfo> monitoredPathInfoWithUserData(void* userData,
                                                                                   const QString& folderPath,
                                                                                   bool isCaseSensitive)
    {
        return std::make_shared<KRTigerMonitoredPathInfo>(userData, folderPath, isCaseSensitive);
    }

    void* userData() const { return _userData; }
    QString folderPath() const { return _folderPath; }
    bool isCaseSensitive() const { return _isCaseSensitive; }

    int watch = -1;
    // Set once the root is forgotten: events of it still on their way are dropped.
    std::atomic<bool> removed{false};

private:
    void* _userData = nullptr;
    QString _folderPath;
    bool _isCaseSensitive = false;
};
