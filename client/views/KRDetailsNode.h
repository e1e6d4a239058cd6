#pragma once

#include "client/controls/KRNode.h"
#include "core/records/ItemInfo.h"
#include "core/records/VersionInfo.h"

#include <QFont>
#include <QIcon>

#include <memory>
#include <optional>
#include <vector>

class KRDetailsNode;
using KRDetailsNodePtr = std::shared_ptr<KRDetailsNode>;

// A row of the details panel: an entry of a folder's file list (a file or a folder) or,
// below a file, one of its versions. It carries what the row shows and the records
// behind it, takes over a fresh node's content when the list is refreshed, and sorts
// its subtree by a column.
class KRDetailsNode : public KRNode {
public:
    KRDetailsNode();
    static KRDetailsNodePtr node();
    static KRDetailsNode* cast(KRNode* node) { return dynamic_cast<KRDetailsNode*>(node); }
    static KRDetailsNodePtr cast(const KRNodePtr& node) { return std::dynamic_pointer_cast<KRDetailsNode>(node); }

    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }
    // An image equal to the current one is ignored.
    void setImage(const QIcon& image);
    const QIcon& image() const { return m_image; }
    void setFont(const QFont& font) { m_font = font; }
    const QFont& getFont() const { return m_font; }
    void setItemInfo(const std::optional<ItemInfo>& itemInfo) { m_itemInfo = itemInfo; }
    const std::optional<ItemInfo>& itemInfo() const { return m_itemInfo; }
    ItemInfo* mutableItemInfo() { return m_itemInfo ? &*m_itemInfo : nullptr; }
    void setVersionInfo(const std::optional<VersionInfo>& versionInfo);
    // The version a version row stands for; null on other rows.
    const VersionInfo* versionInfo() const { return m_versionInfo.get(); }
    void setRelativePath(const QString& relativePath) { m_relativePath = relativePath; }
    const QString& getRelativePath() const { return m_relativePath; }
    void setHasChildren(bool hasChildren) { m_hasChildren = hasChildren; }
    bool hasChildren() const { return m_hasChildren; }
    void setIsFolder(bool isFolder) { m_isFolder = isFolder; }
    bool isFolder() const { return m_isFolder; }
    void setId(const QVariant& id, const QString& text, const QFont& font, const QIcon& image);
    using KRNode::setId;

    bool isVersionRow() const { return m_versionInfo != nullptr; }
    bool isItemDeleted() const { return m_itemInfo && m_itemInfo->getIsDeleted(); }
    QString itemPath() const { return m_itemInfo ? m_itemInfo->getPath() : QString(); }
    KRDetailsNodePtr detailsChildAt(int index) const { return cast(childAtIndex(index)); }
    // The version whose date a row shows: its own, else its file's last one.
    const VersionInfo* shownVersion() const;
    // The size a row shows, in kilobytes: its version's, else its file's last version's,
    // else the file's own; none without records.
    std::optional<qint64> shownSize() const;
    // The kind text: the folder description or the kind of the name's extension.
    QString kindText() const;

    // Takes over the other node's content; its version rows replace this node's, its
    // other children are appended after this node's.
    void replaceInfo(const KRDetailsNode& other);
    // The same from a node that is thrown away afterwards: its content is moved.
    void replaceInfo(KRDetailsNode&& other);

    // A fresh listing of this folder: entries already shown (same id) take over the fresh
    // content and keep their own children, new ones come in, those gone leave; the
    // listing's order is kept and the children are marked unsorted. The listing's nodes
    // that match a shown one give up their content to it.
    void mergeChildren(const QList<KRDetailsNodePtr>& listing);

    // "<comparator> ascending" or "<comparator> descending", as "sizeComparison: ascending":
    // the whole subtree is sorted by that comparator. False for an unknown comparator.
    bool recursiveSortChildren(const QString& sortText);

    using Comparator = int (KRDetailsNode::*)(const KRDetailsNode&) const;
    static Comparator comparatorNamed(const QString& name);
    void sortChildren(Comparator comparator, bool ascending);

    int nameComparison(const KRDetailsNode& other) const;
    int dateModifiedComparison(const KRDetailsNode& other) const;
    int sizeComparison(const KRDetailsNode& other) const;
    int typeComparison(const KRDetailsNode& other) const;

    // The kind of a folder, shared with the panel's kind column.
    static QString folderDescription();

private:
    template <typename Node>
    void takeInfo(Node&& other);
    void sortChildrenBy(Comparator comparator, bool ascending);
    void sortChildrenBySize(bool ascending);
    // Becomes the list's children, moved out of it.
    void takeChildren(std::vector<KRNodePtr>& children);

    QString m_text;
    QIcon m_image;
    QFont m_font;
    std::optional<ItemInfo> m_itemInfo;
    // Out of line: only version rows have one, and every row of a large folder is written
    // at each refresh, so each row is kept small.
    std::unique_ptr<VersionInfo> m_versionInfo;
    QString m_relativePath;
    bool m_hasChildren = false;
    bool m_isFolder = false;
};
