/*
 * Accepts connections for the process's listeners and limits how many are held, in total and per
 * user. Each accepted peer is counted by a ticket, and destroying the ticket gives the place back,
 * so it has to live as long as its connection. Refused peers are closed at once and reported
 * through a log that is rate-limited per user. The counts, limits, refusal records and spare
 * descriptor share one lock.
 */
#include "platform/ipc/PeerAdmission.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

PLATFORM_DEFINE_LOGGER("PeerAdmission")

namespace {

int openSpareDescriptor()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}

PeerAdmission::Ticket::~Ticket()
{
    // Takes m_lock, so a ticket must not be destroyed while that lock is held. The owner is never
    // deleted, so even a late ticket can be returned.
    m_owner->release(m_uid);
}

PeerAdmission* PeerAdmission::instance()
{
    // Made with the first listener, while the process still has descriptors for the spare.
    static PeerAdmission* const admission = [] {
        auto* made = new PeerAdmission;
        made->m_spareFd = openSpareDescriptor();
        return made;
    }();
    return admission;
}

// Goes on past refused peers until one is admitted or nothing is waiting, so a refused peer does
// not hold back those queued behind it. The result -1 with EAGAIN is the ordinary end of the queue
// and is not logged; for this the listening socket must be non-blocking.
int PeerAdmission::acceptPeer(int listenFd, const QString& where, uid_t* uid, pid_t* pid,
                              std::unique_ptr<Ticket>* ticket)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            *uid = uid_t(-1);
            *pid = 0;
            UnixSocket::peerCredentials(fd, uid, pid);
            if ((*ticket = admit(*uid, *pid, where)))
                return fd;
            ::close(fd);
            continue;
        }
        const int error = errno;
        // These concern a single call or a connection that has already gone, so the next one is
        // tried.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return -1;
        // A connection that cannot be accepted stays queued and keeps the listening socket
        // readable, which would wake its reader again and again; it is taken and closed instead.
        if ((error == EMFILE || error == ENFILE) && refuseWithSpareDescriptor(listenFd)) {
            std::lock_guard<std::mutex> locker(m_lock);
            noteRefusal(where, uid_t(-1), 0, QStringLiteral("the process has no file descriptor left"));
            continue;
        }
        std::lock_guard<std::mutex> locker(m_lock);
        noteRefusal(where, uid_t(-1), 0, QStringLiteral("accept failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
        // Logging may have changed errno, so the accept error is put back for the caller.
        errno = error;
        return -1;
    }
}

bool PeerAdmission::refuseWithSpareDescriptor(int listenFd)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // An earlier call may have failed to reopen the spare, so it is tried again before giving up.
    if (m_spareFd < 0)
        m_spareFd = openSpareDescriptor();
    if (m_spareFd < 0)
        return false;
    ::close(m_spareFd);
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // Reopened only after the accepted descriptor is closed, so that the freed slot can serve as
    // the spare again.
    m_spareFd = openSpareDescriptor();
    return fd >= 0;
}

std::unique_ptr<PeerAdmission::Ticket> PeerAdmission::admit(uid_t uid, pid_t pid, const QString& where)
{
    // Asked before m_lock is taken, as it may have to read the file system.
    const bool root = uid == IpcRuntime::rootUid();
    std::lock_guard<std::mutex> locker(m_lock);
    int& ofUser = m_perUid[uid];
    QString refusal;
    // The total binds root as well; the other two limits do not. With a total of 100 and a reserve
    // of 10, other users are refused from 90 connections on, while root can go up to 100.
    if (m_total >= m_limits.total)
        refusal = QStringLiteral("the process holds %1 connections, its limit").arg(m_total);
    else if (!root && ofUser >= m_limits.perUid)
        refusal = QStringLiteral("the user holds %1 connections, the limit of a user").arg(ofUser);
    else if (!root && m_total >= m_limits.total - m_limits.rootReserve)
        refusal = QStringLiteral("the process holds %1 connections; the last %2 are kept for root")
                      .arg(m_total)
                      .arg(m_limits.rootReserve);
    if (!refusal.isEmpty()) {
        // The look-up above made an entry even for a user without connections; it is removed so
        // that refused users do not pile up in the map. ofUser must not be used after this.
        if (ofUser == 0)
            m_perUid.erase(uid);
        noteRefusal(where, uid, pid, refusal);
        return nullptr;
    }
    ++ofUser;
    ++m_total;
    return std::unique_ptr<Ticket>(new Ticket(this, uid));
}

void PeerAdmission::release(uid_t uid)
{
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = m_perUid.find(uid);
    if (it != m_perUid.end() && --it->second <= 0)
        m_perUid.erase(it);
    --m_total;
}

// The caller holds m_lock. After a report, refusals within the interval are only counted: four of
// them and a fifth after it give one line that says 5. Refusals without a known user share the
// entry of uid_t(-1).
void PeerAdmission::noteRefusal(const QString& where, uid_t uid, pid_t pid, const QString& reason)
{
    const double now = Clock::monotonicSeconds();
    // Users quiet for an interval with nothing left to report are forgotten.
    std::erase_if(m_refusals, [&](const auto& entry) {
        // An entry with unreported refusals is kept however old it is, so its count reaches the
        // next report.
        return entry.second.refusedSinceLog == 0 && now - entry.second.lastLogged >= kLogInterval;
    });
    RefusalLog& log = m_refusals[uid];
    ++log.refusedSinceLog;
    if (log.lastLogged >= 0 && now - log.lastLogged < kLogInterval)
        return;
    const QString peer = uid == uid_t(-1) ? QStringLiteral("a peer") : QStringLiteral("uid %1 (pid %2)").arg(uid).arg(pid);
    PLATFORM_LOG_WARN_ALWAYS(QStringLiteral("Refused a connection to %1 from %2: %3 (%4 refused from it since its last "
                                            "report; its next comes %5 s after this one at the earliest)")
                                 .arg(where, peer, reason)
                                 .arg(log.refusedSinceLog)
                                 .arg(kLogInterval));
    log.lastLogged = now;
    log.refusedSinceLog = 0;
}

int PeerAdmission::peersOf(uid_t uid) const
{
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = m_perUid.find(uid);
    return it == m_perUid.end() ? 0 : it->second;
}

// Connections already admitted stay, even above a lowered limit; only later admissions are
// measured against the new values.
void PeerAdmission::setLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_limits = limits;
    m_refusals.clear();
}

PeerAdmission::Limits PeerAdmission::limits() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_limits;
}
