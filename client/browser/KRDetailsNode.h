#pragma once

#include "client/controls/KRNode.h"
#include "core/records/ItemInfo.h"
#include "core/records/VersionInfo.h"

#include <QIcon>
#include <QString>

#include <optional>

class KRDetailsNode;
using KRDetailsNodePtr = std::shared_ptr<KRDetailsNode>;

// One row of the details panel: an item of a folder listing (a file or a folder) or, under
// a file, one of its versions. Version rows carry their file's item record too, so the
// restore actions read the file from any row. Main thread only.
class KRDetailsNode : public KRNode {
public:
    static KRDetailsNodePtr node();
    static KRDetailsNode* cast(KRNode* node) { return dynamic_cast<KRDetailsNode*>(node); }
    static KRDetailsNodePtr cast(const KRNodePtr& node) { return std::dynamic_pointer_cast<KRDetailsNode>(node); }

    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }
    void setImage(const QIcon& image) { m_image = image; }
    const QIcon& image() const { return m_image; }
    void setItemInfo(const std::optional<ItemInfo>& item) { m_itemInfo = item; }
    const std::optional<ItemInfo>& itemInfo() const { return m_itemInfo; }
    ItemInfo* mutableItemInfo() { return m_itemInfo ? &*m_itemInfo : nullptr; }
    void setVersionInfo(const std::optional<VersionInfo>& version) { m_versionInfo = version; }
    const std::optional<VersionInfo>& versionInfo() const { return m_versionInfo; }
    void setRelativePath(const QString& path) { m_relativePath = path; }
    const QString& getRelativePath() const { return m_relativePath; }
    void setIsFolder(bool folder) { m_isFolder = folder; }
    bool isFolder() const { return m_isFolder; }
    void setHasChildren(bool hasChildren) { m_hasChildren = hasChildren; }
    bool hasChildren() const { return m_hasChildren; }

    bool isVersionRow() const { return m_versionInfo.has_value(); }
    bool isItemDeleted() const { return m_itemInfo && m_itemInfo->getIsDeleted(); }
    QString itemPath() const { return m_itemInfo ? m_itemInfo->getPath() : QString(); }
    KRDetailsNodePtr detailsChildAt(int index) const { return cast(childAtIndex(index)); }

    // Takes over another node's contents; when that node has children, its children take
    // the place of this node's version rows (item children of a folder stay).
    void replaceInfo(const KRDetailsNode& other);
    // "<comparison selector> ascending|descending": sorts the children, then theirs.
    void recursiveSortChildren(const QString& sortString);

    int nameComparison(const KRDetailsNode& other) const;
    int dateModifiedComparison(const KRDetailsNode& other) const;
    int sizeComparison(const KRDetailsNode& other) const;
    int typeComparison(const KRDetailsNode& other) const;

private:
    QString m_text;
    QIcon m_image;
    std::optional<ItemInfo> m_itemInfo;
    std::optional<VersionInfo> m_versionInfo;
    QString m_relativePath;
    bool m_isFolder = false;
    bool m_hasChildren = false;
};
