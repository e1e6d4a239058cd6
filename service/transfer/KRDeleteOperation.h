#pragma once

#include "service/transfer/KRFileTransferOperation.h"

#include <memory>

// Carries out a delete order of the appliance once: the local file goes unless it lies in
// an excluded folder or, under a share with edit permission, its date differs from the
// order's time stamp. The folder monitor is told first, so the removal is not reported
// back as a change. The order is confirmed (the "confirmFileOp" job) whenever it was
// carried out or rightly skipped, never when the file could not be removed. Only the one
// file (and its side file) is removed, never a folder's contents, and only below the
// subscription's folder.
class KRDeleteOperation : public KRFileTransferOperation {
public:
    static constexpr qint32 kEditFilePermission = 4;

    explicit KRDeleteOperation(const KRFileTransferInformation& transferInformation);
    ~KRDeleteOperation() override;

    static std::shared_ptr<KRDeleteOperation> deleteOperation(const KRFileTransferInformation& transferInformation);

    // Never lets a failure out; the success flag tells whether the order was confirmed.
    void action() override;

    // The order's time stamp matches the file's local time: equal, or the local time is
    // even and they are one second apart (file systems with two-second dates).
    static bool timestampsMatch(qint64 localTime, qint64 orderTime);
};
