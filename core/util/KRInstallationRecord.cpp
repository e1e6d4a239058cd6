/*
 * Finds the installed product by reading the installer's record and checking the folder it names;
 * the file is read again on each call, so a changed record shows at once.
 */
#include "core/util/KRInstallationRecord.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QVariantMap>

namespace KRInstallationRecord {

QString recordFile()
{
    return Paths::location(Paths::InstallerFolder) + QLatin1Char('/') + kRecordName;
}

QString productFolder(const QString& installFolder)
{
    return installFolder + QLatin1Char('/') + kProductFolderName;
}

QString installFolder()
{
    const QVariant folder = PropertyList::readFile(recordFile()).toMap().value(QStringLiteral("installFolder"));
    return folder.typeId() == QMetaType::QString && !folder.toString().isEmpty() ? folder.toString() : QString();
}

QString installedProductFolder()
{
    const QString folder = installFolder();
    // Without this check a missing record would lead to "/kavro" at the root of the disk.
    if (folder.isNull())
        return {};
    const QString product = productFolder(folder);
    return QFileInfo(product).isDir() ? product : QString();
}

}
