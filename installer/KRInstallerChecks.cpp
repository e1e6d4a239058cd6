#include "installer/KRInstallerChecks.h"

#include "installer/KRInstallLayout.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QStringList>

namespace KRInstallerChecks {

int compareVersion(const QString& a, const QString& b)
{
    const QStringList first = a.split(QLatin1Char('.'));
    const QStringList second = b.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const long x = first.value(i).toLong();
        const long y = second.value(i).toLong();
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool existsAnotherInstallerRunning()
{
    QList<ProcessTable::Process> processes;
    int error = 0;
    return ProcessTable::processesNamed(kProcessName, &processes, &error) && processes.size() > 1;
}

bool existsInstallation()
{
    return QFileInfo::exists(KRInstallLayout::jobFile(KRInstallLayout::kServiceLabel)) ||
           QFileInfo::exists(KRInstallLayout::unitFile(KRInstallLayout::kServiceLabel));
}

std::optional<QVariantMap> readRecord()
{
    const QVariant record = PropertyList::readFile(KRInstallLayout::recordFile());
    if (record.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return record.toMap();
}

QString oldUninstallerPath(const QString& installFolder)
{
    return KRInstallLayout::programPath(KRInstallLayout::productFolder(installFolder),
                                        KRInstallLayout::kUninstallerProgram);
}

}
