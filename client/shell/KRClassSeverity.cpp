/*
 * Reads an alert's severity from its class entry and picks the bundled picture for it, the two
 * sizes differing only in the file name's ending.
 */
#include "client/shell/KRClassSeverity.h"

#include "client/controls/ImageFactory.h"

int KRClassSeverity::fromEntry(const QVariant& severity)
{
    bool ok = false;
    // Text is trimmed first, so " 101 " gives 101, while "high" clears ok and ends as Error.
    const int value = severity.typeId() == QMetaType::QString ? severity.toString().trimmed().toInt(&ok)
                                                              : severity.toInt(&ok);
    return severity.isValid() && ok ? value : Error;
}

QImage KRClassSeverity::listImage(int severity)
{
    return image(severity, QStringLiteral("_16_16.tif"));
}

QImage KRClassSeverity::messageImage(int severity)
{
    return image(severity, QStringLiteral("_64_64.tif"));
}

QImage KRClassSeverity::image(int severity, const QString& size)
{
    QString name = QStringLiteral("AlertError");
    // Error and unlisted numbers, such as 7, keep AlertError.
    if (severity == Warning)
        name = QStringLiteral("AlertWarning");
    else if (severity == Information || severity == Notice)
        name = QStringLiteral("AlertInfo");
    return ImageFactory::getInstance()->imageFromBundle(name + size);
}
