/*
 * Gives an activity its audience, from the thread's scope or else from the owners of the paths
 * among its arguments, and tests a caller against it.
 */
#include "service/core/KRActivityAudience.h"

#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRFolderOwners.h"

namespace {

thread_local std::optional<qint64> scopedAudience;

} // namespace

bool KRActivityAudience::isSeenBy(qint64 audience, uid_t caller)
{
    // A user id widened to qint64 is never negative, so it cannot equal kEveryone (-1) or
    // kRootOnly (-2).
    return caller == IpcRuntime::rootUid() || audience == kEveryone || audience == qint64(caller);
}

qint64 KRActivityAudience::resolve(const KRActivityInfo& activity)
{
    return scopedAudience ? *scopedAudience : ofPaths(activity);
}

qint64 KRActivityAudience::ofPaths(const KRActivityInfo& activity)
{
    std::optional<qint64> audience;
    for (const QVariant& argument : activity.getArguments().toList()) {
        if (argument.typeId() != QMetaType::QString || !argument.toString().startsWith(QLatin1Char('/')))
            continue;
        const std::optional<uid_t> owner = KRFolderOwners::getInstance()->ownerOfPath(argument.toString());
        // One path without a known owner is enough, even when the other paths belong to one user.
        if (!owner)
            return kRootOnly;
        // Two paths of two users' folders: neither user may see the other's.
        if (audience && *audience != qint64(*owner))
            return kRootOnly;
        audience = qint64(*owner);
    }
    return audience.value_or(kEveryone);
}

// Keeps the outer scope's value for the destructor, so nested scopes must end in reverse order on
// the thread that made them. An empty audience makes resolve() go by the paths again while it
// lives.
KRActivityAudience::Scope::Scope(std::optional<qint64> audience) : m_previous(scopedAudience)
{
    scopedAudience = audience;
}

KRActivityAudience::Scope::~Scope()
{
    scopedAudience = m_previous;
}
