/*
 * Keeps confirmed reverts in one process-wide list until they are taken, expire or are cleared.
 * addRevert() stamps each entry with the monotonic clock; takeRevert() first drops the expired
 * ones, then removes at most one match.
 */
#include "service/core/KRConfirmedReverts.h"

#include "platform/Clock.h"

KRConfirmedReverts* KRConfirmedReverts::getInstance()
{
    static KRConfirmedReverts* instance = new KRConfirmedReverts();
    return instance;
}

void KRConfirmedReverts::addRevert(const QString& shareId, const QString& relpath)
{
    if (shareId.isEmpty() || relpath.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Confirming the same file twice stores two entries, which allow two takes.
    m_reverts.append(Revert{shareId, relpath, Clock::monotonicSeconds()});
}

bool KRConfirmedReverts::takeRevert(const QString& shareId, const QString& relpath)
{
    if (shareId.isEmpty() || relpath.isEmpty())
        return false;
    const double now = Clock::monotonicSeconds();
    std::lock_guard<std::mutex> guard(m_lock);
    // One left waiting too long is no answer to a question the user sees now.
    m_reverts.removeIf([&](const Revert& revert) { return now - revert.confirmedAt > kKeptSeconds; });
    for (qsizetype i = 0; i < m_reverts.size(); ++i) {
        const Revert& revert = m_reverts.at(i);
        // Share ids match in any case, paths only exactly: "AB" with "x/y" answers "ab" with
        // "x/y", but not "ab" with "X/y".
        if (revert.shareId.compare(shareId, Qt::CaseInsensitive) == 0 && revert.relpath == relpath) {
            m_reverts.removeAt(i);
            return true;
        }
    }
    return false;
}

void KRConfirmedReverts::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reverts.clear();
}
