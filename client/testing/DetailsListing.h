#pragma once

#include "client/views/KRDetailsNode.h"

#include <QString>

// A large folder as the appliance lists it: files of assorted kinds and sizes, a quarter
// of them with one to three versions, and a few folders; the same seed gives the same
// listing, another generation gives the same ids with fresh content.
class DetailsListing {
public:
    static QList<KRDetailsNodePtr> nodes(int count, int generation = 0)
    {
        static const char* const extensions[] = {"txt", "png", "jpg", "pdf", "", "mp3"};
        QList<KRDetailsNodePtr> listing;
        listing.reserve(count);
        quint32 seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffffff;
        };
        for (int i = 0; i < count; ++i) {
            const bool isFolder = i % 97 == 0;
            const QString extension = QString::fromLatin1(extensions[next() % 6]);
            const QString name = QStringLiteral("file %1").arg(next() % 100000)
                                 + (extension.isEmpty() || isFolder ? QString() : QLatin1Char('.') + extension);
            ItemInfo item;
            item.setId(QStringLiteral("item-%1").arg(i));
            item.setPath(QStringLiteral("/Documents/") + name);
            item.setSize(qint64(next() % 50000) + generation);
            item.setIsFolder(isFolder);
            QList<VersionInfo> versions;
            const int versionCount = isFolder || i % 4 != 0 ? 0 : 1 + int(next() % 3);
            for (int v = 0; v < versionCount; ++v) {
                VersionInfo version;
                version.setId(QStringLiteral("version-%1-%2").arg(i).arg(v));
                version.setLastAccessTime(qint64(1600000000 + next() % 50000000));
                version.setSize(qint64(next() % 50000));
                version.setFileChangeType(v == 0 ? 2 : 1);
                versions.append(version);
            }
            item.setVersions(versions);
            listing.append(nodeForItem(item, name));
        }
        return listing;
    }

    // The row of an entry as the panel builds it: a version row below it for each version.
    static KRDetailsNodePtr nodeForItem(const ItemInfo& item, const QString& name)
    {
        KRDetailsNodePtr node = KRDetailsNode::node();
        node->setId(item.getId());
        node->setText(name);
        node->setItemInfo(item);
        node->setRelativePath(item.getPath());
        node->setIsFolder(item.getIsFolder());
        node->setHasChildren(item.getIsFolder() || !item.getVersions().isEmpty());
        for (const VersionInfo& version : item.getVersions()) {
            KRDetailsNodePtr row = KRDetailsNode::node();
            row->setId(version.getId());
            row->setText(version.getFileChangeTypeAsString());
            row->setItemInfo(item);
            row->setVersionInfo(version);
            node->addChild(row);
        }
        return node;
    }
};
