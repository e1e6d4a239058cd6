#pragma once

#include "core/records/KRActivityInfo.h"

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

// Who may see an activity. The log is kept per appliance, and every local user who backs
// up to that appliance adds to it: an activity that names a user's files reaches that
// user and root only. An audience is a user id, everyone (what names nobody's files: the
// appliance's connection, the service's own state) or root alone (a file in no folder the
// service knows the owner of).
class KRActivityAudience {
public:
    static constexpr qint64 kEveryone = -1;
    static constexpr qint64 kRootOnly = -2;

    static qint64 ofUser(uid_t uid) { return qint64(uid); }
    // Whether the caller sees an entry of that audience; root sees every entry.
    static bool isSeenBy(qint64 audience, uid_t caller);

    // The audience of an activity added without one: the scope's of this thread when one
    // lives, else the owner of the folder that holds the paths it names, else everyone
    // when it names no path (a path in no known folder: root alone).
    static qint64 resolve(const KRActivityInfo& activity);
    // The audience the paths an activity names give it, whatever the thread's scope.
    static qint64 ofPaths(const KRActivityInfo& activity);

    // While it lives, what this thread adds without an audience goes to the given one:
    // the client worker runs each job for the user who asked for it.
    class Scope {
    public:
        explicit Scope(std::optional<qint64> audience);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::optional<qint64> m_previous;
    };
};
