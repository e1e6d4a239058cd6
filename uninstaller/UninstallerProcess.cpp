#include "uninstaller/UninstallerProcess.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRFolderSettingsExporter.h"
#include "installer/KRInstallLayout.h"
#include "platform/IconThemeCache.h"
#include "platform/LaunchControl.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "privileged/KillCommand.h"
#include "privileged/RemoveDirCommand.h"
#include "privileged/UninstallCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("UninstallerProcess")

const QString UninstallerProcess::kMissingRecordReason =
    QStringLiteral("Information required by the Kavro Uninstaller cannot be found. Uninstallation cannot continue.");

namespace {

bool existsAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}

UninstallerProcess::UninstallerProcess() : m_historyThroughRunner(::geteuid() != 0) {}

void UninstallerProcess::removePath(const QString& path)
{
    m_attemptedPaths.append(path);
    try {
        auto command = RemoveDirCommand::create(path);
        if (!command)
            throw KRException(QStringLiteral("Exception"), path);
        command->execute();
    } catch (const KRException& exception) {
        KR_LOG_ERROR(QStringLiteral("Cannot remove %1: %2").arg(path, exception.reason()));
        m_problemPaths.append(path);
    }
}

void UninstallerProcess::removeOwnLink(const QString& link)
{
    // Only the link the installer made, and as the user whose link it is.
    if (QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == KRInstallLayout::desktopEntryFile() &&
        !QFile::remove(link))
        m_problemPaths.append(link);
}

void UninstallerProcess::doKillTasks()
{
    bool killed = false;
    for (const QString& name : {QStringLiteral("Kavro Service"), QStringLiteral("Kavro Monitor"),
                                QStringLiteral("Kavro"), QStringLiteral("KavroStatusItem")}) {
        try {
            auto command = KillCommand::create(name, true);
            if (command && command->getPidsNr() > 0) {
                command->execute();
                killed = true;
            }
        } catch (const KRException& exception) {
            KR_LOG_ERROR(QStringLiteral("Cannot stop %1: %2").arg(name, exception.reason()));
        }
    }
    // The stopped processes get their time to go before their files do.
    if (killed)
        QThread::msleep(2000);
}

void UninstallerProcess::removeHistoryDatabases()
{
    const QString history = Paths::location(Paths::HistoryFolder);
    if (m_extractDBData)
        KRFolderSettingsExporter::extractDBData(history);
    const QStringList databases =
        QDir(history).entryList({QStringLiteral("Files*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : databases)
        removePath(history + QLatin1Char('/') + name);
}

void UninstallerProcess::removeHistoryAsRoot(const QString& installFolder)
{
    const QString uninstaller =
        KRInstallLayout::programPath(KRInstallLayout::productFolder(installFolder), KRInstallLayout::kUninstallerProgram);
    QList<QByteArray> arguments{"removeHistory"};
    if (!m_extractDBData)
        arguments << "noExport";
    try {
        // A missing program would run nothing and look like success.
        auto command = QFileInfo(uninstaller).isFile() ? UninstallCommand::create(uninstaller, arguments) : nullptr;
        if (!command)
            throw KRException(QStringLiteral("Exception"), uninstaller);
        command->execute();
        return;
    } catch (const KRException& exception) {
        KR_LOG_ERROR(QStringLiteral("Cannot remove the history databases as root: %1").arg(exception.reason()));
    }
    // What could not be removed, as far as this user can tell.
    m_problemPaths.append(Paths::location(Paths::HistoryFolder));
}

void UninstallerProcess::runUninstall(const std::function<void(double)>& progress)
{
    const auto begin = [&](Step step) {
        if (progress)
            progress(double(step) / kStepCount);
        if (m_stepObserver)
            m_stepObserver(step);
    };
    const QVariantMap record = PropertyList::readFile(KRInstallLayout::recordFile()).toMap();
    if (record.isEmpty())
        throw KRException(QStringLiteral("Exception"), kMissingRecordReason);

    // The daemons stop and are disabled before any of their files go.
    begin(StoppingServices);
    const QStringList units = {LaunchControl::unitName(KRInstallLayout::kServiceLabel),
                               LaunchControl::unitName(KRInstallLayout::kMonitorLabel)};
    LaunchControl::perform(LaunchControl::Disable, units);

    // The history goes while the installed uninstaller is still there to do it as root.
    begin(RemovingHistory);
    const QString installFolder = record.value(QStringLiteral("installFolder")).toString();
    if (m_historyThroughRunner)
        removeHistoryAsRoot(installFolder);
    else
        removeHistoryDatabases();

    begin(RemovingPrograms);
    if (!installFolder.isEmpty())
        removePath(KRInstallLayout::productFolder(installFolder));
    for (const QString& label : {KRInstallLayout::kMonitorLabel, KRInstallLayout::kServiceLabel}) {
        removePath(KRInstallLayout::jobFile(label));
        removePath(KRInstallLayout::unitFile(label));
    }
    // The plists' folder is the suite's own.
    const QString launchdParent = QFileInfo(Paths::location(Paths::LaunchdFolder)).path();
    if (existsAt(launchdParent))
        removePath(launchdParent);
    doKillTasks();

    begin(RemovingSystemFiles);
    for (const QString& file : {KRInstallLayout::tmpfilesFile(), KRInstallLayout::polkitActionFile(),
                                KRInstallLayout::desktopEntryFile()}) {
        if (existsAt(file))
            removePath(file);
    }
    // Whatever else the record lists as placed (a later version may place more).
    for (const QVariant& placed : record.value(QStringLiteral("placedPaths")).toList()) {
        const QString path = placed.toString();
        if (!path.isEmpty() && path != KRInstallLayout::recordFile() && !m_attemptedPaths.contains(path) &&
            existsAt(path))
            removePath(path);
    }
    // Menus stop showing the suite's icon; a failure only leaves that to the next refresh.
    if (IconThemeCache::canRefresh()) {
        const Authorization::RunStatus status = IconThemeCache::refresh();
        if (!status.succeeded())
            KR_LOG_ERROR(QStringLiteral("The icon cache was not refreshed: %1").arg(status.description()));
    }

    // The login item: every user's, and the running user's own; the user's links.
    begin(RemovingLinks);
    if (existsAt(KRInstallLayout::autostartFile(true)))
        removePath(KRInstallLayout::autostartFile(true));
    const QString ownLoginItem = KRInstallLayout::autostartFile(false);
    if (existsAt(ownLoginItem) && !QFile::remove(ownLoginItem))
        m_problemPaths.append(ownLoginItem);
    const int whereAlias = record.value(QStringLiteral("WhereAlias")).toInt();
    if (whereAlias & KRInstallLayout::kDesktopAlias)
        removeOwnLink(KRInstallLayout::desktopLink());
    if (whereAlias & KRInstallLayout::kHomeFolderAlias)
        removeOwnLink(KRInstallLayout::homeFolderLink());

    begin(RemovingRecord);
    const QString installerFolder = Paths::location(Paths::InstallerFolder);
    if (existsAt(installerFolder))
        removePath(installerFolder);
    doKillTasks();
    LaunchControl::perform(LaunchControl::DaemonReload);
    // A unit that failed while it was stopped would stay listed as failed, its file gone.
    LaunchControl::resetFailed(units);
    if (progress)
        progress(1.0);
}
