#pragma once

#include "monitor/db/KRFileItem.h"
#include "monitor/db/KRRootFolderItem.h"

#include <QString>

class KRFolder;

// What the service's file-state requests need of one monitored root folder. The root
// folder implements it; calls come from the connection thread.
class KRFileStateRootFolder {
public:
    virtual ~KRFileStateRootFolder() = default;

    virtual QString getPath() const = 0;
    // A copy: the ids, the monitor id and the owner of the root.
    virtual KRRootFolderItem getRootFolderItem() const = 0;
    virtual bool volumeIgnoresOwnership() const = 0;
    virtual bool makesSenseToSync() = 0;
    // The node of the tree at a path relative to the root ("" and "/" name the top
    // node); null when the tree has none.
    virtual KRFolder* folderWithRelPath(const QString& relPath) = 0;
    // The top node of the tree; null when the root has no tree.
    virtual KRFolder* getFolder() = 0;
    // Hands a file the service itself wrote or deleted to the root's changes processor,
    // so that the processing after the next scan does not report it back.
    virtual void addSynchronizedFile(const KRFileItem& item) = 0;
};
