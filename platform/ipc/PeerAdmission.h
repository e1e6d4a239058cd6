#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include <sys/types.h>

// Bounds the sockets other processes hold open to this one (named connections and
// notification streams alike), so that no local user can take every descriptor of a
// root daemon and shut out root's own commands: each user but root holds at most
// `perUid`, and the process holds at most `total`, of which the last `rootReserve` are
// root's only. A refusal closes the socket at once; refusals are logged as warnings
// whatever the log's level, at most once an interval for each user, however fast they come.
class PeerAdmission {
public:
    struct Limits {
        int perUid = 64;
        int total = 512;
        int rootReserve = 64;
    };
    // Seconds between two refusal lines of one user in the log.
    static constexpr double kLogInterval = 60;

    // An admitted peer's place, given back when the ticket goes (with its socket).
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        friend class PeerAdmission;
        Ticket(PeerAdmission* owner, uid_t uid) : m_owner(owner), m_uid(uid) {}
        PeerAdmission* m_owner;
        uid_t m_uid;
    };

    static PeerAdmission* instance();

    // The next connection waiting on the listening socket, admitted, with its peer's
    // credentials and ticket; -1 when none waits (or accepting failed, which is logged).
    // Connections over a bound are closed and logged as refused, and so is one taken
    // when the process has no descriptor left: the listener never stays readable with
    // nothing taken from it.
    int acceptPeer(int listenFd, const QString& where, uid_t* uid, pid_t* pid, std::unique_ptr<Ticket>* ticket);

    // Sockets from the user now held (tests).
    int peersOf(uid_t uid) const;
    // Tests: other bounds, and the refusal log starts afresh.
    void setLimits(const Limits& limits);
    Limits limits() const;

private:
    PeerAdmission() = default;
    std::unique_ptr<Ticket> admit(uid_t uid, pid_t pid, const QString& where);
    void release(uid_t uid);
    // Logs the refusal unless one of the same user was logged less than an interval ago;
    // under m_lock.
    void noteRefusal(const QString& where, uid_t uid, pid_t pid, const QString& reason);
    // Takes a waiting connection on the spare descriptor and closes it; false when there
    // is no spare.
    bool refuseWithSpareDescriptor(int listenFd);

    mutable std::mutex m_lock;
    Limits m_limits;
    std::map<uid_t, int> m_perUid;
    int m_total = 0;
    struct RefusalLog {
        double lastLogged = -1; // monotonic seconds
        int refusedSinceLog = 0;
    };
    // By user; uid_t(-1) for a peer whose user is unknown.
    std::map<uid_t, RefusalLog> m_refusals;
    int m_spareFd = -1;
};
