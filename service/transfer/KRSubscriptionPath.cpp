#include "service/transfer/KRSubscriptionPath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QList<QByteArray>> KRSubscriptionPath::components(const QString& relativePath)
{
    const QByteArray bytes = QFile::encodeName(relativePath);
    if (bytes.isEmpty() || bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    const QList<QByteArray> parts = bytes.split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
    }
    return parts;
}

int KRSubscriptionPath::openParentFolder(const QString& root, const QString& relativePath, QByteArray* leafName,
                                         bool createMissing, const std::function<bool(int folderFd)>& mayEnter)
{
    const std::optional<QList<QByteArray>> parts = components(relativePath);
    if (!parts || root.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const auto refused = [&mayEnter](int fd) {
        if (!mayEnter || mayEnter(fd))
            return false;
        ::close(fd);
        errno = EACCES;
        return true;
    };
    int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || refused(folder))
        return -1;
    for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
        const QByteArray& name = parts->at(i);
        int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && createMissing) {
            if (::mkdirat(folder, name.constData(), 0755) != 0 && errno != EEXIST) {
                const int error = errno;
                ::close(folder);
                errno = error;
                return -1;
            }
            next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        if (refused(next))
            return -1;
        folder = next;
    }
    if (leafName)
        *leafName = parts->last();
    return folder;
}

QString KRSubscriptionPath::relativePathBelow(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty())
        return QString();
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += QLatin1Char('/');
    if (!path.startsWith(base) || path.size() == base.size())
        return QString();
    return path.mid(base.size());
}

QByteArray KRSubscriptionPath::entryPath(int folderFd, const QByteArray& name)
{
    return "/proc/self/fd/" + QByteArray::number(folderFd) + '/' + name;
}
