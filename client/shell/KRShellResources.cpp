#include "client/shell/KRShellResources.h"

#include <QCoreApplication>
#include <QTranslator>

static void initShellResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(KRShellTables);
    Q_INIT_RESOURCE(KRShellTexts);
}

QString KRShellResources::path(const QString& name)
{
    static const bool registered = (initShellResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/shell/") + name;
}

bool KRShellResources::installTexts()
{
    static QTranslator translator;
    static const bool installed =
        translator.load(path(QStringLiteral("Kavro_en.qm"))) && QCoreApplication::installTranslator(&translator);
    return installed;
}
