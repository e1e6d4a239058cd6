#pragma once

#include "core/records/KRProblemFileInfo.h"
#include "monitor/db/KRFileItem.h"

#include <QList>
#include <QString>

// Where a folder scan hands what it finds: the root's changes processor.
class KRScanCollector {
public:
    virtual ~KRScanCollector() = default;
    // Files listed in one folder (visible, readable, representable), taken over.
    virtual void addPresentFiles(QList<KRFileItem>&& files) = 0;
    // A folder the scan visited, listed or found vanished.
    virtual void addSynchedFolderId(const QString& folderId) = 0;
    virtual void addProblemFile(const KRProblemFileInfo& problemFile) = 0;
    // A folder whose listing failed in this pass: its recorded files, and those below it,
    // must not be taken for deleted because they could not be listed.
    virtual void addUnlistedFolder(const QString& folderId, const QString& relPath) = 0;
};
