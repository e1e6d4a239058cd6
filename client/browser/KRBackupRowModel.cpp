/*
 * Holds what one backup row shows and turns it into lines of text. The setters store values after
 * small checks, and displayLines() decides at each call which lines appear. The backed-up and
 * backing-up states share one line and one date, so the later call replaces the earlier.
 */
#include "client/browser/KRBackupRowModel.h"

#include "core/util/NSCatFileManager.h"

#include <QCoreApplication>
#include <QLocale>

void KRBackupRowModel::setShareName(const QString& name)
{
    // A null conversion result keeps the raw name, so the row is not left without one.
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(name);
    m_shareName = local.isNull() ? name : local;
}

void KRBackupRowModel::setLocalPathState(const QString& path)
{
    if (!path.isNull())
        m_localPath = path;
}

void KRBackupRowModel::setExcludingFoldersState(const std::optional<QVariantList>& entries)
{
    // Entries with the paths tmp and logs give "tmp, logs". Without entries the joined text is
    // empty, and displayLines() leaves the line out.
    QStringList paths;
    if (entries)
        for (const QVariant& entry : *entries)
            paths.append(entry.toMap().value(QStringLiteral("excludedRelpath")).toString());
    m_exclusions = paths.join(QStringLiteral(", "));
}

void KRBackupRowModel::setSyncState(bool synchronised, const QString& path)
{
    // The path is stored even when the flag is false; displayLines() shows it only when the flag
    // is set.
    m_synchronised = synchronised;
    m_syncPath = path;
}

void KRBackupRowModel::setBackUpState(unsigned percentage, const QDateTime& date)
{
    m_backedUpPercentage = percentage > 100 ? 0 : percentage;
    m_stateLine = QStringLiteral("backedUp");
    m_stateDate = date;
}

void KRBackupRowModel::setNewBackupState(const QDateTime& startDate)
{
    if (startDate.isNull())
        return;
    m_stateLine = QStringLiteral("backingUp");
    m_stateDate = startDate;
}

QStringList KRBackupRowModel::displayLines() const
{
    QStringList lines{m_shareName};
    if (!m_localPath.isEmpty())
        lines.append(m_localPath);
    if (!m_exclusions.isEmpty())
        lines.append(QCoreApplication::translate("KRBackupRowModel", "KRBckExcludedFormat").arg(m_exclusions));
    // formattedDataSize() takes bytes and the field holds kilobytes: 2048 becomes 2097152.
    lines.append(QLocale::system().formattedDataSize(m_sizeKilobytes * 1024));
    lines.append(m_shared ? QCoreApplication::translate("KRBackupRowModel", "KRBckShared") : QCoreApplication::translate("KRBackupRowModel", "KRBckNotShared"));
    if (m_synchronised)
        lines.append(QCoreApplication::translate("KRBackupRowModel", "KRBckSynchronizedFormat").arg(m_syncPath));
    const QString date = QLocale::system().toString(m_stateDate.toLocalTime(), QLocale::ShortFormat);
    if (m_stateLine == QLatin1String("backedUp"))
        lines.append(QCoreApplication::translate("KRBackupRowModel", "KRBckBackedUpFormat").arg(m_backedUpPercentage).arg(date));
    else if (m_stateLine == QLatin1String("backingUp"))
        lines.append(QCoreApplication::translate("KRBackupRowModel", "KRBckBackingUpFormat").arg(date));
    if (!m_progressHidden)
        lines.append((m_isDoingUpload ? QCoreApplication::translate("KRBackupRowModel", "KRBckUploadProgressFormat") : QCoreApplication::translate("KRBackupRowModel", "KRBckRestoreProgressFormat"))
                         .arg(qRound(m_progress)));
    return lines;
}
