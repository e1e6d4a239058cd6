#include "client/addfolders/KRAddFoldersResources.h"

static void registerAddFoldersResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(addfolders);
}

void KRAddFoldersResources::initialize()
{
    static const bool registered = (registerAddFoldersResources(), true);
    Q_UNUSED(registered);
}

QString KRAddFoldersResources::path(const QString& name)
{
    initialize();
    return QStringLiteral(":/addfolders/") + name;
}
