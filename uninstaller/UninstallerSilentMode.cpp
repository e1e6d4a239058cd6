/*
 * Runs the uninstall sequence without a window and turns its outcome into an exit status. The full
 * run lets UninstallerProcess do the removals, then reads its problem paths: if there are some
 * they go to the log, if none the old log is removed. A KRException becomes a log text and
 * kExitException. The history step does one part of the sequence and reports by status alone,
 * since its caller goes on with the rest.
 */
#include "uninstaller/UninstallerSilentMode.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRInstallLayout.h"
#include "platform/PropertyList.h"
#include "privileged/RemoveDirCommand.h"
#include "uninstaller/UninstallerProcess.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

KR_DEFINE_LOGGER("UninstallerSilentMode")

namespace UninstallerSilentMode {

namespace {

// A failure here is only logged, so the exit status still tells the uninstall's own outcome.
void writeLog(const QByteArray& text)
{
    const QString log = KRInstallLayout::uninstallerLogFile();
    QDir().mkpath(QFileInfo(log).path());
    QString error;
    // The daemons' logs' mode: readable by root and the adm group.
    if (!PropertyList::writeFileAtomically(log, text, 0640, &error))
        KR_LOG_ERROR(QStringLiteral("Cannot write %1: %2").arg(log, error));
}

}

bool isRequested(const QStringList& argumentsAfterProgram)
{
    // The whole list is compared, so "noUI" followed by anything else is refused, as is another
    // case.
    return argumentsAfterProgram == QStringList{QStringLiteral("noUI")};
}

bool isHistoryStepRequested(const QStringList& argumentsAfterProgram)
{
    return argumentsAfterProgram == QStringList{QStringLiteral("removeHistory")} ||
           argumentsAfterProgram == QStringList{QStringLiteral("removeHistory"), QStringLiteral("noExport")};
}

int runHistoryStep(const QStringList& argumentsAfterProgram)
{
    if (::geteuid() != 0 || !isHistoryStepRequested(argumentsAfterProgram))
        return kExitException;
    UninstallerProcess process;
    // One argument means "removeHistory" alone, which exports; the accepted two-argument form ends
    // in "noExport".
    process.setExtractDBData(argumentsAfterProgram.size() == 1);
    process.removeHistoryDatabases();
    return process.getProblemPaths().isEmpty() ? kExitSuccess : kExitProblemPaths;
}

int run()
{
    try {
        UninstallerProcess process;
        // The installer can export only when it may read root's history folder; the
        // export runs here too, as root, before the databases go.
        process.runUninstall();
        const QStringList problems = process.getProblemPaths();
        if (!problems.isEmpty()) {
            QByteArray text = "The following folders/files could not be deleted by the Kavro Uninstaller:\n";
            for (const QString& path : problems)
                text += QFile::encodeName(path) + '\n';
            writeLog(text);
            return kExitProblemPaths;
        }
        // A clean run takes away what an earlier run reported.
        const QString log = KRInstallLayout::uninstallerLogFile();
        if (QFileInfo::exists(log)) {
            // Caught here so that a log that stays does not reach the outer handler, which would
            // turn a finished uninstall into kExitException.
            try {
                if (auto remove = RemoveDirCommand::create(log))
                    remove->execute();
            } catch (const KRException& exception) {
                KR_LOG_ERROR(QStringLiteral("Cannot remove %1: %2").arg(log, exception.reason()));
            }
        }
        return kExitSuccess;
    } catch (const KRException& exception) {
        writeLog("The following error/exception occured during the last Kavro Uninstall:\n" +
                 exception.reason().toUtf8());
        return kExitException;
    }
}

}
