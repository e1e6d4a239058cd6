#include "client/shell/KRShellResources.h"

static void initShellResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(KRShellTables);
}

QString KRShellResources::path(const QString& name)
{
    static const bool registered = (initShellResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/shell/") + name;
}
