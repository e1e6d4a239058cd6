/*
 * Builds change records and prints them, showing a null path as (null) so that it can be told from
 * an empty one.
 */
#include "monitor/events/KRFSChangeInfo.h"

namespace {

QString objectText(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

}

KRFSChangeInfo::KRFSChangeInfo(void* userData, const QString& relPath, const QString& rootFolderPath)
    : m_userData(userData), m_relPath(relPath), m_rootFolderPath(rootFolderPath)
{
}

KRFSChangeInfo KRFSChangeInfo::fsChangeInfoWithUserData(void* userData, const QString& relPath,
                                                        const QString& rootFolderPath)
{
    return KRFSChangeInfo(userData, relPath, rootFolderPath);
}

QString KRFSChangeInfo::description() const
{
    // A record without paths or merged changes ends in (null)/(null) nrOfChanges:0.
    return QStringLiteral("<KRFSChangeInfo: 0x%1>%2/%3 nrOfChanges:%4")
        .arg(quintptr(this), 0, 16)
        .arg(objectText(m_rootFolderPath), objectText(m_relPath))
        .arg(m_nrOfChangedSubfolders);
}
