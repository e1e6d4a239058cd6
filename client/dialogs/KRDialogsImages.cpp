#include "client/dialogs/KRDialogsImages.h"

#include <QFileInfo>

QImage KRDialogsImages::image(const QString& name)
{
    // The resources live in a static library: nothing else would pull them in.
    static const bool registered = [] {
        Q_INIT_RESOURCE(dialogs);
        return true;
    }();
    Q_UNUSED(registered);
    return QImage(QStringLiteral(":/dialogs/images/") + QFileInfo(name).completeBaseName() + QStringLiteral(".svg"));
}
