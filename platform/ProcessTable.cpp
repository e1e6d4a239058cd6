/*
 * Finds running processes by name from a fresh reading of /proc, and names the calling thread.
 * processesNamed() collects and sorts the pids first, then puts each through the name test, the
 * KAVRO_ROOT test and the uid lookup. Processes may end between these reads, so a pid whose
 * command name or status cannot be read is left out; only failing to open /proc is an error.
 */
#include "platform/ProcessTable.h"

#include <QFile>

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// An unreadable file and an empty one give the same empty result.
QByteArray readProcFile(pid_t pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A process whose environment cannot be read counts as having none; so does one in the
// middle of an exec, whose new environment the kernel shows a moment later.
QByteArray rootOf(pid_t pid)
{
    for (const QByteArray& entry : readProcFile(pid, "environ").split('\0')) {
        if (entry.startsWith("KAVRO_ROOT="))
            return entry.mid(11);
    }
    return {};
}

bool realUidOf(pid_t pid, uid_t* uid)
{
    for (const QByteArray& line : readProcFile(pid, "status").split('\n')) {
        if (line.startsWith("Uid:")) {
            // The line lists the real uid first, separated by tabs: "Uid:\t1000\t0" becomes "1000
            // 0", and the first field is 1000.
            bool ok = false;
            *uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
            return ok;
        }
    }
    return false;
}

bool nameMatches(pid_t pid, const QByteArray& name)
{
    QByteArray comm = readProcFile(pid, "comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (comm.isEmpty())
        return false;
    if (comm == name.left(ProcessTable::kNameLength))
        return true;
    // A short name was compared in full above, so only a longer one gets the second test by
    // executable.
    if (name.size() <= ProcessTable::kNameLength)
        return false;
    char target[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    QByteArray executable(target, length);
    // The kernel adds these 10 characters to the link when the running executable's file has been
    // removed or replaced.
    if (executable.endsWith(" (deleted)"))
        executable.chop(10);
    return executable.mid(executable.lastIndexOf('/') + 1) == name;
}

} // namespace

bool ProcessTable::processesNamed(const QByteArray& name, QList<Process>* out, int* errorNumber)
{
    out->clear();
    DIR* proc = opendir("/proc");
    if (!proc) {
        *errorNumber = errno;
        return false;
    }
    QList<pid_t> pids;
    while (dirent* entry = readdir(proc)) {
        bool numeric = false;
        const int pid = QByteArray(entry->d_name).toInt(&numeric);
        if (numeric && pid > 0)
            pids.append(pid);
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());

    // Unset gives a null array, which compares equal to the empty one rootOf() returns for a
    // process without the variable.
    const QByteArray ownRoot = qgetenv("KAVRO_ROOT");
    const pid_t self = getpid();
    for (pid_t pid : pids) {
        if (!nameMatches(pid, name))
            continue;
        // Our own environment may have changed since exec; the live value is ours.
        if (pid != self && rootOf(pid) != ownRoot)
            continue;
        uid_t uid = 0;
        if (!realUidOf(pid, &uid))
            continue; // ended meanwhile
        out->append(Process{pid, uid});
    }
    return true;
}

bool ProcessTable::setOwnName(const QByteArray& name)
{
    const QByteArray cut = name.left(kNameLength);
    return prctl(PR_SET_NAME, cut.constData(), 0, 0, 0) == 0;
}
