#pragma once

#include "platform/FileCatalog.h"
#include "service/transfer/KRAppleDoubleHeader.h"

#include <QString>

#include <memory>

class QIODevice;
class KRCompleteFileDatesEntry;
class KRCompleteFinderInfoEntry;
class KRMacintoshFileInfoEntry;
class KRResourceForkEntry;

// Writes the AppleDouble stream of one file's Mac metadata: Finder info always, the
// file-info word when it is not zero, the resource fork when there is one.
class KRAppleDoubleBuilder {
public:
    // What the builder reads of a file: its catalogue record and its Mac metadata.
    // metadata.resourceFork may be left empty by a reader that streams the fork itself;
    // resourceForkLength is its length either way.
    struct CatalogRecord {
        CatalogInfo info;
        MacMetadata metadata;
        quint64 resourceForkLength = 0;
    };

    // Opens the stream when it is not open and closes it at the end, also on failure;
    // raises "AppleDouble Exception".
    void buildForTargetFile(const QString& path, QIODevice* stream);

    // The stream of a file whose catalogue record the caller read (none: it could not be
    // read, the stream has no entries), up to the resource fork's data, whose length goes
    // to *forkLength (0: no fork entry); the fork's bytes, which the caller sends, end it.
    QByteArray streamUpToResourceFork(const CatalogRecord* record, quint32* forkLength);

    // True when the file's resource fork is larger than 2 MiB.
    static bool shouldUseFileStreamForFile(const QString& path);

    // The steps of a build.
    std::unique_ptr<KRAppleDoubleHeader> getAppleDoubleHeaderUsingFSRef(const QByteArray& ref);
    std::unique_ptr<KRAppleDoubleHeader> headerForRecord(const CatalogRecord* record) const;
    static bool getCatalogInfo(CatalogRecord* record, const QByteArray& ref);
    static std::unique_ptr<KRCompleteFinderInfoEntry> getFinderInfoEntry(const CatalogRecord& record);
    static std::unique_ptr<KRMacintoshFileInfoEntry> getMacAttributesEntry(const CatalogRecord& record);
    std::unique_ptr<KRResourceForkEntry> getResourceForkEntry(const CatalogRecord& record) const;
    // Creation, content modification, backup (never known here) and access dates.
    static std::unique_ptr<KRCompleteFileDatesEntry> getFileDatesEntry(const CatalogRecord& record);

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

private:
    QString m_filePath;
};
