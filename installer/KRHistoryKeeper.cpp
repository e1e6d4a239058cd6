/*
 * Carries the history folder across an upgrade as a second tree of hard links, made and removed by
 * cp and rm run as root. keepAside must run before the old uninstaller and putBack after it; the
 * kept folder on disk is the only state between them, so a later run of the installer can still
 * put the history back.
 */
#include "installer/KRHistoryKeeper.h"

#include "core/util/KRLog.h"
#include "platform/Authorization.h"
#include "platform/AuthorizationProtocol.h"
#include "platform/Paths.h"

#include <QFile>

#include <sys/stat.h>

KR_DEFINE_LOGGER("KRHistoryKeeper")

namespace {

bool existsAt(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present; any lstat failure counts
    // as absent.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool runAsRoot(std::string_view tool, const QList<QByteArray>& arguments)
{
    Authorization* authorization = Authorization::getInstance();
    if (authorization->authorize() != Authorization::Authorized) {
        KR_LOG_ERROR(QStringLiteral("Not authorised to keep the history through the upgrade"));
        return false;
    }
    const QByteArray program(tool.data(), qsizetype(tool.size()));
    const Authorization::RunStatus status = authorization->run(program, arguments);
    if (!status.succeeded())
        KR_LOG_ERROR(QStringLiteral("%1 %2: %3")
                         .arg(QString::fromLatin1(program), QString::fromUtf8(arguments.join(' ')), status.description()));
    return status.succeeded();
}

// Every entry of one folder linked into another (made when missing, with the first one's
// owner and mode), replacing what has the same name there.
bool linkContents(const QString& from, const QString& into)
{
    // The "/." makes cp take the folder's contents: without it, an existing target would receive
    // the source as a subfolder. Hard links cannot cross file systems, so both folders must be on
    // the same one.
    return runAsRoot(AuthorizationProtocol::kCp,
                     {"-Rfp", "--link", "--", QFile::encodeName(from + QStringLiteral("/.")), QFile::encodeName(into)});
}

bool remove(const QString& path)
{
    return runAsRoot(AuthorizationProtocol::kRm, {"-Rdf", "--", QFile::encodeName(path)});
}

}

QString KRHistoryKeeper::keptFolder()
{
    // The suffix joins the folder's own name with no slash: ".../History" gives
    // ".../HistoryKeptForUpgrade", a sibling and not a child.
    return Paths::location(Paths::HistoryFolder) + QStringLiteral("KeptForUpgrade");
}

bool KRHistoryKeeper::keepAside()
{
    const QString history = Paths::location(Paths::HistoryFolder);
    const QString kept = keptFolder();
    // Linking merges into an existing folder, so stale files left here would later return with the
    // history.
    if (existsAt(kept) && !remove(kept))
        return false;
    if (!existsAt(history))
        return false;
    if (linkContents(history, kept)) {
        KR_LOG_INFO(QStringLiteral("The history is kept in %1 while the old uninstaller runs").arg(kept));
        return true;
    }
    // A partial set of links must not remain, since putBack takes any kept folder it finds as the
    // history to restore.
    remove(kept);
    return false;
}

bool KRHistoryKeeper::putBack()
{
    const QString kept = keptFolder();
    if (!existsAt(kept))
        return true;
    if (!linkContents(kept, Paths::location(Paths::HistoryFolder)))
        return false;
    KR_LOG_INFO(QStringLiteral("The history kept through the upgrade is back"));
    // False here means only that the kept folder stayed; its contents are already linked back.
    return remove(kept);
}
