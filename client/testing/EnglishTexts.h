#pragma once

// The client's English texts for a test program, so that its screenshots show texts rather
// than keys. The translators belong to the application object and go with it (the
// program's own installation keeps them to the end of the process).

#include "client/shell/KRShellResources.h"

#include <QCoreApplication>
#include <QTranslator>

inline void installEnglishTextsForTests()
{
    static const bool installed = [] {
        for (const QString& file : KRShellResources::textFiles()) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(KRShellResources::path(file)))
                QCoreApplication::installTranslator(translator);
        }
        return true;
    }();
    Q_UNUSED(installed);
}
