#include "service/core/KRFolderOwners.h"

#include "platform/ipc/IpcRuntime.h"

#include <QDir>

KRFolderOwners* KRFolderOwners::getInstance()
{
    static KRFolderOwners* const instance = new KRFolderOwners;
    return instance;
}

void KRFolderOwners::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_owners.clear();
}

void KRFolderOwners::setOwner(const QString& folderPath, uid_t owner)
{
    if (!folderPath.startsWith(QLatin1Char('/')))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Two users' backups of one folder: what is reported of it reaches neither, only root.
    const QString folder = QDir::cleanPath(folderPath);
    const auto known = m_owners.constFind(folder);
    m_owners.insert(folder, known != m_owners.constEnd() && *known != owner ? IpcRuntime::rootUid() : owner);
}

std::optional<uid_t> KRFolderOwners::ownerOfPath(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QString folder = QDir::cleanPath(path);
    std::lock_guard<std::mutex> guard(m_lock);
    // From the path itself up to "/": the first known folder is the innermost.
    for (;;) {
        const auto found = m_owners.constFind(folder);
        if (found != m_owners.constEnd())
            return *found;
        if (folder == QLatin1String("/"))
            return std::nullopt;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
}
