#include "installer/ui/KRInstallerTexts.h"

#include <QCoreApplication>
#include <QTranslator>

void loadInstallerTexts()
{
    // The texts live in a static library: their resource is registered by hand.
    Q_INIT_RESOURCE(installer_texts);
    static QTranslator translator;
    if (translator.load(QStringLiteral(":/i18n/KavroInstaller_en.qm")))
        QCoreApplication::installTranslator(&translator);
}
