/*
 * Derives the executable's folder from argv[0] and hands it out through one process-wide instance;
 * until doInit() has run, the path is empty.
 */
#include "service/core/PathUtils.h"

#include <mutex>
#include <QStringList>

namespace {
std::mutex pathLock;
}

PathUtils* PathUtils::getInstance()
{
    static PathUtils* const instance = new PathUtils;
    return instance;
}

void PathUtils::doInit(char** argv)
{
    const QString program = argv && argv[0] ? QString::fromUtf8(argv[0]) : QString();
    // Path components as the design splits them: repeated and trailing slashes count once.
    QStringList components = program.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Splitting loses the leading slash, so it is remembered and put back: "/KavroService" gives
    // "/", not an empty path.
    const bool absolute = program.startsWith(QLatin1Char('/'));
    if (!components.isEmpty())
        components.removeLast();
    QString folder = components.join(QLatin1Char('/'));
    if (absolute)
        folder.prepend(QLatin1Char('/'));
    std::lock_guard locker(pathLock);
    m_path = folder;
}

QString PathUtils::getApplicationPath() const
{
    std::lock_guard locker(pathLock);
    return m_path;
}
