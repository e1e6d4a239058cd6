#include "installer/KRInstallSequence.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRFolderSettingsExporter.h"
#include "installer/KRHistoryKeeper.h"
#include "installer/KRInstallLayout.h"
#include "installer/KRLaunchConfiguration.h"
#include "platform/IconThemeCache.h"
#include "platform/LaunchControl.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "privileged/ChmodCommand.h"
#include "privileged/ChownCommand.h"
#include "privileged/CopyCommand.h"
#include "privileged/LaunchCtlCommand.h"
#include "privileged/MkDirCommand.h"
#include "privileged/UninstallCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRInstallSequence")

namespace {

const QString kInstallerTitle = QStringLiteral("Kavro Installer");
const QString kUninstallerTitle = QStringLiteral("Kavro Uninstaller");

QString text(const char* key, const QStringList& arguments = {})
{
    return RootCommand::localizedText(key, arguments);
}

[[noreturn]] void raise(const QString& reason)
{
    throw KRException(QStringLiteral("Exception"), reason);
}

template <class T>
std::unique_ptr<RootCommand> made(std::unique_ptr<T> command)
{
    if (!command)
        raise(text("KRAuthentificationFailed"));
    return command;
}

bool existsAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool onlyRootWrites(const struct stat& st)
{
    return st.st_uid == 0 && !(st.st_mode & S_IWOTH) && (!(st.st_mode & S_IWGRP) || st.st_gid == 0);
}

// Makes a folder and its missing parents; answers the topmost one it made (empty when
// none), so that an undo takes away exactly that.
QString makeFolders(const QString& folder)
{
    QString topmost;
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty() && path != QLatin1String("/") && !QFileInfo::exists(path)) {
        topmost = path;
        path = QFileInfo(path).path();
    }
    if (!QDir().mkpath(folder))
        return {};
    return topmost;
}

}

KRInstallSequence::KRInstallSequence(Options options, UserInterface* ui)
    : m_options(std::move(options)), m_ui(ui ? ui : &m_silentUi)
{
    m_configData.insert(QStringLiteral("installFolder"), KRInstallLayout::installFolder());
    m_configData.insert(QStringLiteral("WhereAlias"), m_options.selectedAlias);
}

KRInstallSequence::~KRInstallSequence() = default;

QString KRInstallSequence::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 GB").arg(bytes >> 30);
}

qint64 KRInstallSequence::freeSpace(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(existing).constData(), &st) != 0)
        return 0;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool KRInstallSequence::isTrustedProductExecutable(const QString& path)
{
    const QString product = KRInstallLayout::productFolder();
    const QString clean = QDir::cleanPath(path);
    if (clean != path || !clean.startsWith(product + QLatin1Char('/')))
        return false;
    // Every component from the product folder down, without following a link.
    QString current = product;
    const QStringList below = clean.mid(product.size() + 1).split(QLatin1Char('/'));
    for (qsizetype i = -1; i < below.size(); ++i) {
        if (i >= 0)
            current += QLatin1Char('/') + below.at(i);
        struct stat st {};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0 || !onlyRootWrites(st))
            return false;
        const bool last = i == below.size() - 1;
        if (last ? !(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) : !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

QString KRInstallSequence::staged(const QString& name) const
{
    return m_staging.filePath(name);
}

void KRInstallSequence::checkSpaceAndKit()
{
    const qint64 missing = kRequiredSpace - freeSpace(KRInstallLayout::installFolder());
    if (missing > 0)
        raise(text("KRKavroInstallNotEnoughSpace", {sizeText(missing)}));
    if (!QFileInfo(m_options.kitFolder).isDir())
        raise(text("KRSourceFolderDoesnExistFormat", {m_options.kitFolder}));
}

void KRInstallSequence::writeStagedFiles()
{
    if (!m_staging.isValid())
        raise(text("KRFileCouldNotBeCreatedFormat", {m_staging.path()}));
    const QString product = KRInstallLayout::productFolder();
    const struct {
        QString label;
        QString program;
        const char* failure;
    } daemons[] = {
        {KRInstallLayout::kServiceLabel, KRInstallLayout::kServiceProgram, "KRKavroServiceCouldNotBeConf"},
        {KRInstallLayout::kMonitorLabel, KRInstallLayout::kMonitorProgram, "KRKavroMonitorCouldNotBeConf"},
    };
    for (const auto& daemon : daemons) {
        const QString program = KRInstallLayout::programPath(product, daemon.program);
        const QString job = QFileInfo(KRInstallLayout::jobFile(daemon.label)).fileName();
        const QString unit = QFileInfo(KRInstallLayout::unitFile(daemon.label)).fileName();
        if (!PropertyList::writeFile(staged(job), KRLaunchConfiguration::jobDictionary(daemon.label, program), 0644) ||
            !PropertyList::writeFileAtomically(staged(unit), KRLaunchConfiguration::unitText(daemon.label, program),
                                               0644))
            raise(text(daemon.failure));
    }
    QList<QPair<QString, QByteArray>> files = {
        {KRInstallLayout::tmpfilesFile(),
         KRLaunchConfiguration::tmpfilesText(Paths::location(Paths::RootRuntimeFolder))},
        {KRInstallLayout::autostartFile(true),
         KRLaunchConfiguration::statusItemAutostartEntry(
             KRInstallLayout::programPath(product, KRInstallLayout::kStatusItemProgram))},
    };
    for (const KRLaunchConfiguration::DesktopProgram& program : desktopProgramsInKit())
        files.append({KRInstallLayout::desktopEntryFile(program.entryName),
                      KRLaunchConfiguration::desktopEntry(program, KRInstallLayout::programPath(product, program.program))});
    for (const auto& [path, content] : files) {
        const QString name = QFileInfo(path).fileName();
        if (!PropertyList::writeFileAtomically(staged(name), content, 0644))
            raise(text("KRFileCouldNotBeCreatedFormat", {name}));
    }
    m_configData.insert(QStringLiteral("installedVersion"), KRComputerUtils::getSoftwareVersion());
    // What the install places as root, so that the uninstaller finds all of it.
    QVariantList placed{KRInstallLayout::productFolder()};
    for (const auto& file : systemFilePlacements())
        placed.append(file.second);
    m_configData.insert(QStringLiteral("placedPaths"), placed);
    if (!PropertyList::writeFile(staged(KRInstallLayout::kRecordName), m_configData, 0644))
        raise(text("KRFileCouldNotBeCreatedFormat", {KRInstallLayout::kRecordName}));
}

QList<KRLaunchConfiguration::DesktopProgram> KRInstallSequence::desktopProgramsInKit() const
{
    // A kit built without one of the programs gets no entry for it.
    QList<KRLaunchConfiguration::DesktopProgram> programs;
    for (const KRLaunchConfiguration::DesktopProgram& program : KRLaunchConfiguration::desktopPrograms()) {
        if (QFileInfo::exists(m_options.kitFolder + QStringLiteral("/bin/") + program.program))
            programs.append(program);
    }
    return programs;
}

QList<QPair<QString, QString>> KRInstallSequence::systemFilePlacements() const
{
    QList<QPair<QString, QString>> files;
    for (const QString& label : {KRInstallLayout::kServiceLabel, KRInstallLayout::kMonitorLabel}) {
        files.append({staged(QFileInfo(KRInstallLayout::jobFile(label)).fileName()), KRInstallLayout::jobFile(label)});
        files.append({staged(QFileInfo(KRInstallLayout::unitFile(label)).fileName()), KRInstallLayout::unitFile(label)});
    }
    files.append({staged(QFileInfo(KRInstallLayout::tmpfilesFile()).fileName()), KRInstallLayout::tmpfilesFile()});
    files.append({m_options.kitFolder + QLatin1Char('/') + KRInstallLayout::kKitPolkitAction,
                  KRInstallLayout::polkitActionFile()});
    for (const KRLaunchConfiguration::DesktopProgram& program : desktopProgramsInKit())
        files.append({staged(program.entryName), KRInstallLayout::desktopEntryFile(program.entryName)});
    // The product's icon, every size the kit has, in the machine's hicolor theme.
    const QString icons = m_options.kitFolder + QLatin1Char('/') + KRInstallLayout::kKitIconTheme;
    QDirIterator it(icons, QDir::Files, QDirIterator::Subdirectories);
    QStringList iconFiles;
    while (it.hasNext())
        iconFiles.append(it.next().mid(icons.size()));
    iconFiles.sort();
    for (const QString& icon : iconFiles)
        files.append({icons + icon, KRInstallLayout::iconThemeFolder() + icon});
    // The file manager's module only where that file manager is installed to load it.
    const QString module = m_options.kitFolder + QLatin1Char('/') + KRInstallLayout::kKitFileManagerModule;
    const QString moduleFile = KRInstallLayout::fileManagerModuleFile();
    if (QFileInfo::exists(module) && QFileInfo(QFileInfo(moduleFile).path()).isDir())
        files.append({module, moduleFile});
    if (m_options.usersWithRights == 1)
        files.append({staged(KRInstallLayout::kStatusItemEntryName), KRInstallLayout::autostartFile(true)});
    files.append({staged(KRInstallLayout::kRecordName), KRInstallLayout::recordFile()});
    return files;
}

void KRInstallSequence::buildCommandLists()
{
    m_installCommands.clear();
    m_postInstallCommands.clear();
    auto& install = m_installCommands;
    auto& post = m_postInstallCommands;
    const QString product = KRInstallLayout::productFolder();
    const QString kit = m_options.kitFolder;

    install.push_back(made(MkDirCommand::create(product, false)));
    for (const QString& item : KRInstallLayout::kKitProductItems)
        install.push_back(made(CopyCommand::create(kit + QLatin1Char('/') + item, product)));

    // Each system file: its folder made when missing, the file placed, then given to root.
    QStringList placed;
    auto place = [&](const QString& source, const QString& destination) {
        install.push_back(made(MkDirCommand::create(QFileInfo(destination).path(), true)));
        install.push_back(made(CopyCommand::create(source, destination)));
        placed.append(destination);
    };
    const QList<QPair<QString, QString>> files = systemFilePlacements();
    for (qsizetype i = 0; i + 1 < files.size(); ++i)
        place(files.at(i).first, files.at(i).second);
    install.push_back(made(MkDirCommand::create(Paths::location(Paths::DaemonLogFolder), true)));
    const QString installerFolder = Paths::location(Paths::InstallerFolder);
    install.push_back(made(MkDirCommand::create(installerFolder, false)));
    place(files.last().first, files.last().second);

    // Owners and modes as the suite keeps them: programs root's, nothing writable by others.
    post.push_back(made(ChownCommand::create(product, 0, 0, true)));
    post.push_back(made(ChmodCommand::create(product, QStringLiteral("755"), false)));
    post.push_back(made(ChownCommand::create(installerFolder, 0, 0, false)));
    post.push_back(made(ChmodCommand::create(installerFolder, QStringLiteral("755"), false)));
    for (const QString& file : placed) {
        post.push_back(made(ChownCommand::create(file, 0, 0, false)));
        post.push_back(made(ChmodCommand::create(file, QStringLiteral("644"), false)));
    }
    const QString logFolder = Paths::location(Paths::DaemonLogFolder);
    post.push_back(made(ChownCommand::create(logFolder, QStringLiteral("root"), QStringLiteral("adm"), false)));
    post.push_back(made(ChmodCommand::create(logFolder, QStringLiteral("2750"), false)));
    // Loading a job reloads systemd and enables and starts its unit; the undo disables it.
    post.push_back(made(LaunchCtlCommand::create(KRInstallLayout::jobFile(KRInstallLayout::kServiceLabel))));
    post.push_back(made(LaunchCtlCommand::create(KRInstallLayout::jobFile(KRInstallLayout::kMonitorLabel))));
    m_total = int(install.size() + post.size());
    m_done = 0;
}

void KRInstallSequence::advance()
{
    ++m_done;
    m_ui->progress(m_total > 0 ? double(m_done) / m_total : 1.0);
}

void KRInstallSequence::executeList(std::vector<std::unique_ptr<RootCommand>>& list)
{
    for (const auto& command : list) {
        command->execute();
        advance();
    }
}

QStringList KRInstallSequence::oldInstallationPaths()
{
    // The record names what the install placed; the programs stand for the product folder's
    // contents, so that a folder emptied in part does not count as still there.
    QStringList paths{KRInstallLayout::recordFile()};
    const QVariantMap record = PropertyList::readFile(KRInstallLayout::recordFile()).toMap();
    for (const QVariant& placed : record.value(QStringLiteral("placedPaths")).toList())
        paths.append(placed.toString());
    const QString installFolder = record.value(QStringLiteral("installFolder")).toString();
    if (!installFolder.isEmpty()) {
        const QString product = KRInstallLayout::productFolder(installFolder);
        paths.append(product);
        for (const QString& program : {KRInstallLayout::kServiceProgram, KRInstallLayout::kMonitorProgram,
                                       KRInstallLayout::kUninstallerProgram})
            paths.append(KRInstallLayout::programPath(product, program));
    }
    QStringList existing;
    for (const QString& path : paths) {
        if (!path.isEmpty() && existsAt(path) && !existing.contains(path))
            existing.append(path);
    }
    return existing;
}

void KRInstallSequence::runOldUninstaller()
{
    // What of the old suite is in place before its uninstaller runs: all of it still there
    // after a failure means the old suite can run on as it was.
    const QStringList before = oldInstallationPaths();
    const QStringList units = {LaunchControl::unitName(KRInstallLayout::kServiceLabel),
                               LaunchControl::unitName(KRInstallLayout::kMonitorLabel)};
    // The running daemons stop before their files go; a failure here is the uninstaller's to see.
    LaunchControl::perform(LaunchControl::Stop, units);

    const QString uninstaller = m_options.uninstallerPath;
    const QString log = KRInstallLayout::uninstallerLogFile();
    QString failure;
    bool ran = false;
    // The history outlives the uninstaller, which deletes its databases, so that only what
    // changed is sent after the upgrade. It is back before anything may start the daemons.
    struct HistoryKeptWhileUninstalling {
        const bool kept = KRHistoryKeeper::keepAside();
        ~HistoryKeptWhileUninstalling()
        {
            if (kept && !KRHistoryKeeper::putBack())
                KR_LOG_ERROR(QStringLiteral("The history kept through the upgrade stays in %1")
                                 .arg(KRHistoryKeeper::keptFolder()));
        }
    };
    std::optional<HistoryKeptWhileUninstalling> history;
    history.emplace();
    if (!existsAt(uninstaller)) {
        // Nothing to run (an earlier attempt's uninstaller took itself away, or someone
        // removed it): what the old suite placed would stay unless the user knows.
        KR_LOG_ERROR(QStringLiteral("No uninstaller at %1").arg(uninstaller));
        failure = text("KRKavroFailedToRunUninstall") + QStringLiteral("\n\n") +
                  text("KRKavroUninstallerMissingFormat", {uninstaller});
    } else if (!isTrustedProductExecutable(uninstaller)) {
        KR_LOG_ERROR(QStringLiteral("Not running %1 as root: not the product's own").arg(uninstaller));
        failure = text("KRKavroFailedToRunUninstall");
    } else if (std::unique_ptr<UninstallCommand> command = UninstallCommand::create(uninstaller); !command) {
        failure = text("KRKavroFailedToRunUninstall");
    } else {
        try {
            command->execute();
            ran = true;
        } catch (const KRException& exception) {
            // A password refused or dismissed ends the attempt with nothing more changed.
            if (command->getAuthentificationFailed())
                throw;
            // It ran and ended with a failure (1: it stopped at an error, 2: paths stayed),
            // or it could not be run at all.
            ran = command->getLastRunStatus().kind == Authorization::RunStatus::Exited;
            // Its log is named only when it wrote one.
            const char* what = !ran ? "KRKavroFailedToRunUninstall"
                               : existsAt(log) ? "KRKavroUninstallReportedErrors"
                                               : "KRKavroUninstallStoppedAtError";
            failure = text(what, {log}) + QStringLiteral("\n\n") + exception.reason();
        }
    }
    history.reset();
    // A clean run takes its earlier log away; one still there reports what stayed.
    if (failure.isEmpty() && ran && existsAt(log))
        failure = text("KRKavroUninstallReportedErrors", {log});
    if (failure.isEmpty())
        return;

    QStringList left;
    for (const QString& path : before) {
        if (existsAt(path))
            left.append(path);
    }
    // Without its record nothing tells what of the old suite is still there.
    const bool untouched = !before.isEmpty() && left == before;
    if (!untouched && !left.isEmpty()) {
        constexpr qsizetype kShown = 12;
        QStringList shown = left.mid(0, kShown);
        if (left.size() > kShown)
            shown.append(text("KRAndMoreFormat", {QString::number(left.size() - kShown)}));
        failure += QStringLiteral("\n\n") + text("KRKavroUninstallLeftBehind") + QStringLiteral("\n") +
                   shown.join(QLatin1Char('\n'));
    }
    m_ui->alert(kUninstallerTitle, failure);
    if (m_ui->askContinueAfterUninstallProblem())
        return;
    if (!untouched) {
        raise(existsAt(log) ? text("KRKavroUpgradeStoppedPartlyRemoved", {log})
                            : text("KRKavroUpgradeStoppedPartlyRemovedNoLog"));
    }
    // Nothing of the old suite went: its daemons run again, enabled as they were.
    QString restart;
    for (const QString& unit : units) {
        if (!LaunchControl::load(unit) && restart.isEmpty())
            restart = text("KRKavroOldServicesNotRestartedFormat", {unit});
    }
    raise(text("KRKavroUpgradeStoppedOldKept") + (restart.isEmpty() ? QString() : QStringLiteral(" ") + restart));
}

void KRInstallSequence::placeUserFiles()
{
    // The installing user's own files, written as that user: the login item for one user
    // and the links to the client's desktop entry. A link that cannot be made is passed over.
    if (m_options.usersWithRights != 1) {
        const QString file = KRInstallLayout::autostartFile(false);
        const QString madeFolder = makeFolders(QFileInfo(file).path());
        const bool existed = QFileInfo::exists(file);
        QString error;
        if (!PropertyList::writeFileAtomically(
                file,
                KRLaunchConfiguration::statusItemAutostartEntry(KRInstallLayout::programPath(
                    KRInstallLayout::productFolder(), KRInstallLayout::kStatusItemProgram)),
                0644, &error))
            raise(text("KRFileCouldNotBeCreatedFormat", {file}));
        addUndo([file, madeFolder, existed] {
            if (!existed)
                QFile::remove(file);
            if (!madeFolder.isEmpty())
                QDir(madeFolder).removeRecursively();
        });
    }
    const QByteArray target = QFile::encodeName(KRInstallLayout::desktopEntryFile());
    for (const auto& [bit, link] : {std::pair{KRInstallLayout::kDesktopAlias, KRInstallLayout::desktopLink()},
                                    std::pair{KRInstallLayout::kHomeFolderAlias, KRInstallLayout::homeFolderLink()}}) {
        if (!(m_options.selectedAlias & bit))
            continue;
        const QByteArray path = QFile::encodeName(link);
        if (::symlink(target.constData(), path.constData()) == 0)
            addUndo([path] { ::unlink(path.constData()); });
    }
}

void KRInstallSequence::performInstall()
{
    // The settings of the backed-up folders outlive the old uninstaller. The folder is
    // root's own; an installer that cannot read it leaves the export to the uninstaller.
    const QString history = Paths::location(Paths::HistoryFolder);
    // An upgrade cut short after the old installation went: its history is still aside.
    if (!m_options.mustRunUninstall && !KRHistoryKeeper::putBack())
        KR_LOG_ERROR(QStringLiteral("The history kept through an earlier upgrade stays in %1")
                         .arg(KRHistoryKeeper::keptFolder()));
    if (QFileInfo(history).isReadable())
        KRFolderSettingsExporter::extractDBData(history);
    if (m_options.mustRunUninstall)
        runOldUninstaller();
    writeStagedFiles();
    buildCommandLists();
    executeList(m_installCommands);
    placeUserFiles();
    executeList(m_postInstallCommands);
    // Menus show the suite's icon at once; a failure only leaves that to the next refresh.
    if (IconThemeCache::canRefresh()) {
        const Authorization::RunStatus status = IconThemeCache::refresh();
        if (!status.succeeded())
            KR_LOG_ERROR(QStringLiteral("The icon cache was not refreshed: %1").arg(status.description()));
    }
}

void KRInstallSequence::install()
{
    m_userUndos.clear();
    try {
        checkSpaceAndKit();
        performInstall();
    } catch (const KRException&) {
        undoInstall();
        throw;
    }
    // The install stays: what the copies saved for an undo goes.
    for (auto* list : {&m_installCommands, &m_postInstallCommands}) {
        for (const auto& command : *list)
            command->discardUndoData();
    }
    m_ui->launchStatusItem(
        KRInstallLayout::programPath(KRInstallLayout::productFolder(), KRInstallLayout::kStatusItemProgram));
}

void KRInstallSequence::undoInstall()
{
    for (auto it = m_postInstallCommands.rbegin(); it != m_postInstallCommands.rend(); ++it)
        (*it)->unexecute();
    for (auto it = m_userUndos.rbegin(); it != m_userUndos.rend(); ++it)
        (*it)();
    m_userUndos.clear();
    for (auto it = m_installCommands.rbegin(); it != m_installCommands.rend(); ++it)
        (*it)->unexecute();
}
