#pragma once

#include <QString>

#include <memory>

// The event stream of one watched root: its tree watch and the latency it was made with.
struct KRLeopardEventStream {
    int watch = -1;
    double latency = 0;
};

// One watched root of the 10.5 monitor: the caller's user data (not owned), the root's
// stream (owned), its path as given and its volume's case sensitivity.
class KRLeopardMonitoredPathInfo {
public:
    KRLeopardMonitoredPathInfo(void* userData, std::shared_ptr<KRLeopardEventStream> fsStream,
                               const QString& folderPath, bool isCaseSensitive)
        : _userData(userData), _fsStream(std::move(fsStream)), _folderPath(folderPath),
          _isCaseSensitive(isCaseSensitive)
    {
    }

    void* userData() const { return _userData; }
    std::shared_ptr<KRLeopardEventStream> fsStream() const { return _fsStream; }
    QString folderPath() const { return _folderPath; }
    bool isCaseSensitive() const { return _isCaseSensitive; }

private:
    void* _userData = nullptr;
    std::shared_ptr<KRLeopardEventStream> _fsStream;
    QString _folderPath;
    bool _isCaseSensitive = false;
};
