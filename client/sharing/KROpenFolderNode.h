#pragma once

#include "client/controls/KRNode.h"
#include "core/records/ShareInfo.h"

#include <memory>

class KROpenFolderNode;
using KROpenFolderNodePtr = std::shared_ptr<KROpenFolderNode>;

// A row of the open-folder sheet: one of its two groups, a backup or share, or a folder
// inside one, with the share it belongs to and its path in the share's folder tree.
class KROpenFolderNode : public KRNode {
public:
    static KROpenFolderNodePtr node() { return std::make_shared<KROpenFolderNode>(); }
    KROpenFolderNodePtr folderChildAtIndex(int index) const
    {
        return std::static_pointer_cast<KROpenFolderNode>(childAtIndex(index));
    }

    void setAreLocalBackups(bool value) { m_areLocalBackups = value; }
    bool getAreLocalBackups() const { return m_areLocalBackups; }
    void setAreLocalShares(bool value) { m_areLocalShares = value; }
    bool getAreLocalShares() const { return m_areLocalShares; }
    void setWasEpanded(bool value) { m_wasExpanded = value; }
    bool getWasEpanded() const { return m_wasExpanded; }
    void setIsShare(bool value) { m_isShare = value; }
    bool getIsShare() const { return m_isShare; }
    void setIsFolder(bool value) { m_isFolder = value; }
    bool getIsFolder() const { return m_isFolder; }
    void setIsDeleted(bool value) { m_isDeleted = value; }
    bool getIsDeleted() const { return m_isDeleted; }
    void setShare(const std::shared_ptr<const ShareInfo>& share) { m_share = share; }
    const std::shared_ptr<const ShareInfo>& getShare() const { return m_share; }
    void setRelativePath(const QString& path) { m_relativePath = path; }
    const QString& getRelativePath() const { return m_relativePath; }
    bool isGroup() const { return m_areLocalBackups || m_areLocalShares; }

    // Sorts the children with shareNameSorting when they are marked unsorted, then every
    // child's children the same way.
    void sortByShareName(bool ascending);
    // Rows of one share by the last components of their paths in Finder order; rows of
    // different shares by their shares' names.
    int shareNameSorting(const KROpenFolderNode& other) const;

    // A path joined with a component as a path: one "/" between, none at the end.
    static QString joinedPath(const QString& path, const QString& component);

private:
    bool m_areLocalBackups = false;
    bool m_areLocalShares = false;
    bool m_wasExpanded = false;
    bool m_isShare = false;
    bool m_isFolder = true;
    bool m_isDeleted = false;
    std::shared_ptr<const ShareInfo> m_share;
    QString m_relativePath;
};
