/*
 * Rebuilds the icon cache of the hicolor theme by running the tool through Authorization, after
 * checking that tool and theme exist.
 */
#include "platform/IconThemeCache.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString IconThemeCache::hicolorFolder()
{
    return Paths::machinePath(QStringLiteral("/usr/share/icons/hicolor"));
}

bool IconThemeCache::canRefresh()
{
    return ::access(kTool, X_OK) == 0 && QFileInfo::exists(hicolorFolder() + QStringLiteral("/index.theme"));
}

QList<QByteArray> IconThemeCache::arguments()
{
    return {"--force", "--quiet", "--", QFile::encodeName(hicolorFolder())};
}

Authorization::RunStatus IconThemeCache::refresh()
{
    if (!canRefresh())
        return {Authorization::RunStatus::NotStarted, 0, "no icon cache tool or theme"};
    // Asked only after canRefresh(), so nobody has to authorise a run with nothing to do. A
    // refusal answers a default RunStatus.
    Authorization* authorization = Authorization::getInstance();
    if (authorization->authorize() != Authorization::Authorized)
        return {};
    return authorization->run(kTool, arguments());
}
