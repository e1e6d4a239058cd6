#pragma once

#include "client/views/KRCommonShareController.h"

#include <QDateTime>
#include <QVariantList>

#include <memory>

class KRBackupDetailsView;

// The row of one backup in the folders panel: its header and its status lines.
class KRBackupController : public KRCommonShareController {
    Q_OBJECT
public:
    static std::shared_ptr<KRBackupController> controller();

    void setBackUpState(unsigned percent, const QDateTime& date);
    void setFolderState(int sizeKB, unsigned files, unsigned folders);
    void setSyncState(bool synchronised, const QString& path);
    void setSharedState(bool shared);
    void setLocalPathState(const QString& path);
    void setExcludingFoldersState(const QVariantList& exclusions);
    void setNewBackupState(const QDateTime& date);
    // The row of a backup the user may not look into: its name and its size, no progress.
    void showNameAndSizeAlone();

    void refreshDetailsView() override;
    KRBackupDetailsView* backupDetailsView() const;

private:
    KRBackupController() = default;
};
