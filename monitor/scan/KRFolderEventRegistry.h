#pragma once

#include <QString>

// What a scan needs of the file-system event front-end to register the folders it
// lists: a descriptor per folder for a descriptor-based source, the root's path once
// for a source that watches whole trees.
class KRFolderEventRegistry {
public:
    virtual ~KRFolderEventRegistry() = default;
    virtual bool implementsKQueue() = 0;
    virtual bool isFileDescriptorAdded(int fd) = 0;
    virtual bool isPathAdded(const QString& path) = 0;
    // The descriptor now watching the path, -1 when it could not be opened or registered;
    // *isMonitorFull set when the source has no room left.
    virtual int addPath(const QString& path, void* userData, bool* isMonitorFull) = 0;
    virtual void removeFileDescriptor(int fd) = 0;
};
