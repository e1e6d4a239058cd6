#include "service/core/PathUtils.h"

#include <QMutex>
#include <QStringList>

namespace {
QMutex pathLock;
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
    const bool absolute = program.startsWith(QLatin1Char('/'));
    if (!components.isEmpty())
        components.removeLast();
    QString folder = components.join(QLatin1Char('/'));
    if (absolute)
        folder.prepend(QLatin1Char('/'));
    QMutexLocker locker(&pathLock);
    m_path = folder;
}

QString PathUtils::getApplicationPath() const
{
    QMutexLocker locker(&pathLock);
    return m_path;
}
