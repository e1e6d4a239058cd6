/*
 * Registers the resources linked into the shell's static library and installs the English
 * translators from them. Both happen once, on first use: installTexts() asks path() for each file,
 * which registers the resources before the first load.
 */
#include "client/shell/KRShellResources.h"

#include <QCoreApplication>
#include <QTranslator>

#include <list>

// Stays outside any namespace, because Q_INIT_RESOURCE declares the registration function in the
// scope where it stands.
static void initShellResources()
{
    // The resources live in a static library: nothing else would pull them in.
    Q_INIT_RESOURCE(KRShellTables);
    Q_INIT_RESOURCE(KRShellTexts);
    Q_INIT_RESOURCE(KRShellTexts_views);
    Q_INIT_RESOURCE(KRShellTexts_browser);
    Q_INIT_RESOURCE(KRShellTexts_addfolders);
    Q_INIT_RESOURCE(KRShellTexts_dialogs);
    Q_INIT_RESOURCE(KRShellTexts_discovery);
    Q_INIT_RESOURCE(KRShellTexts_sharing);
    Q_INIT_RESOURCE(KRShellTexts_webaccess);
}

QStringList KRShellResources::textFiles()
{
    return {QStringLiteral("Kavro_en.qm"),           QStringLiteral("Kavro_views_en.qm"),
            QStringLiteral("Kavro_browser_en.qm"),   QStringLiteral("Kavro_addfolders_en.qm"),
            QStringLiteral("Kavro_dialogs_en.qm"),   QStringLiteral("Kavro_discovery_en.qm"),
            QStringLiteral("Kavro_sharing_en.qm"),   QStringLiteral("Kavro_webaccess_en.qm")};
}

QString KRShellResources::path(const QString& name)
{
    static const bool registered = (initShellResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/shell/") + name;
}

bool KRShellResources::installTexts()
{
    // Later calls return this first result and install nothing again, so the application object
    // must exist before the first call.
    static const bool installed = [] {
        // Kept for the process' life: the application holds on to its translators.
        static std::list<QTranslator> translators;
        bool all = true;
        for (const QString& file : textFiles()) {
            // A list never moves its elements as it grows, so the pointers the application already
            // holds stay valid.
            QTranslator& translator = translators.emplace_back();
            // The running result stands last so that one failed file does not stop the others from
            // being loaded.
            all = translator.load(path(file)) && QCoreApplication::installTranslator(&translator) && all;
        }
        return all;
    }();
    return installed;
}
