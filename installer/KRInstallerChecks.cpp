/*
 * Looks at files, the process table and the pkexec program, and compares version texts. No state
 * is kept between calls, so an answer holds only for the moment of asking. The prerequisite
 * functions return finished texts for the user, the general one taking its pkexec line from the
 * narrower one.
 */
#include "installer/KRInstallerChecks.h"

#include "installer/KRInstallLayout.h"
#include "platform/Authorization.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"
#include "privileged/RootCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

namespace KRInstallerChecks {

int compareVersion(const QString& a, const QString& b)
{
    // Parts compare as numbers, not as text: for 1.10 and 1.9 the second round sees 10 against 9
    // and returns 1. Text that is no number reads as 0.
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
    // The running installer counts itself, hence more than one. A process table that cannot be
    // read answers false, as if no other installer ran.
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
    // Checked before toMap(), which makes an empty map of a value it cannot convert: that would
    // pass for an empty record.
    if (record.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return record.toMap();
}

QString oldUninstallerPath(const QString& installFolder)
{
    return KRInstallLayout::programPath(KRInstallLayout::productFolder(installFolder),
                                        KRInstallLayout::kUninstallerProgram);
}

QStringList missingPrerequisites(bool runsAsRoot)
{
    QStringList missing;
    // systemd's own test that it runs the system (sd_booted).
    const QString systemdRuntime = Paths::machinePath(QStringLiteral("/run/systemd/system"));
    if (!QFileInfo(systemdRuntime).isDir())
        missing << RootCommand::localizedText("KRSystemdNotRunningFormat", {systemdRuntime});
    const QString launcher = missingLauncher(runsAsRoot);
    if (!launcher.isEmpty())
        missing << launcher;
    return missing;
}

QString missingLauncher(bool runsAsRoot)
{
    const QByteArray launcher = Authorization::launcherPath();
    if (runsAsRoot || ::access(launcher.constData(), X_OK) == 0)
        return {};
    return RootCommand::localizedText("KRPkexecMissingFormat", {QFile::decodeName(launcher)});
}

}
