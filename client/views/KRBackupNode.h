#pragma once

#include "client/views/KRShareInfoViewNode.h"

#include <memory>

class KRBackupController;
class KRCommonUserController;
class KRBackupNode;
using KRBackupNodePtr = std::shared_ptr<KRBackupNode>;

// A node of the Backup and Restore tab's folders panel: a backup row (with its folder
// controller and the backed-up folder on this computer) or a "created by" row (with its
// user controller).
class KRBackupNode : public KRShareInfoViewNode {
public:
    static KRBackupNodePtr node();
    static KRBackupNode* cast(KRNode* node) { return dynamic_cast<KRBackupNode*>(node); }

    void setFolderController(const std::shared_ptr<KRBackupController>& controller) { m_folderController = controller; }
    const std::shared_ptr<KRBackupController>& folderController() const { return m_folderController; }
    void setUserController(const std::shared_ptr<KRCommonUserController>& controller) { m_userController = controller; }
    const std::shared_ptr<KRCommonUserController>& userController() const { return m_userController; }
    void setLocalPath(const QString& path) { m_localPath = path; }
    const QString& getLocalPath() const { return m_localPath; }

private:
    QString m_localPath;
    std::shared_ptr<KRBackupController> m_folderController;
    std::shared_ptr<KRCommonUserController> m_userController;
};
