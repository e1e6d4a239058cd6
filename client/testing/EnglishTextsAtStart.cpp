// Linked into every test program of the client's components: the compiled English texts are
// installed as soon as the application object exists, as the program installs them at its
// start, so that every window a test shows (and every screenshot it keeps) reads as the
// user reads it, never as its keys.
#include "client/shell/KRShellResources.h"

#include <QCoreApplication>

static void installEnglishTexts()
{
    KRShellResources::installTexts();
}
Q_COREAPP_STARTUP_FUNCTION(installEnglishTexts)
