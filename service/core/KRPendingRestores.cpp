/*
 * Keeps restore requests in the order they were added, each with its user and the order behind it.
 * Destinations are normalized both when stored and when looked up, and askedBy() and takeRestore()
 * share indexOf(), so both settle on the same oldest match. As takeRestore() removes the entry,
 * askedBy() must come first when both answers are needed.
 */
#include "service/core/KRPendingRestores.h"

#include <QDir>

KRPendingRestores* KRPendingRestores::getInstance()
{
    static KRPendingRestores* instance = new KRPendingRestores();
    return instance;
}

QString KRPendingRestores::normalizedDestination(const QString& destination)
{
    // Cleaning turns "/a/./b//c" into "/a/b/c"; form C makes a decomposed accented letter equal to
    // its composed form.
    return QDir::cleanPath(destination).normalized(QString::NormalizationForm_C);
}

void KRPendingRestores::addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid,
                                   const AskedBy& askedBy)
{
    if (destination.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.append(Request{transaction, normalizedDestination(destination), Requester{uid, gid}, askedBy});
}

qsizetype KRPendingRestores::indexOf(const QString& transaction, const QString& wanted) const
{
    for (qsizetype i = 0; i < m_requests.size(); ++i) {
        const Request& request = m_requests.at(i);
        // A request without a transaction accepts any; one that names "t1" matches only "t1".
        if (request.destination == wanted && (request.transaction.isEmpty() || request.transaction == transaction))
            return i;
    }
    return -1;
}

std::optional<KRPendingRestores::Requester> KRPendingRestores::takeRestore(const QString& transaction,
                                                                           const QString& destination)
{
    if (destination.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    const qsizetype i = indexOf(transaction, normalizedDestination(destination));
    if (i < 0)
        return std::nullopt;
    // Copied first, because removeAt() destroys the entry.
    const Requester requester = m_requests.at(i).requester;
    m_requests.removeAt(i);
    return requester;
}

KRPendingRestores::AskedBy KRPendingRestores::askedBy(const QString& transaction, const QString& destination)
{
    if (destination.isEmpty())
        return {};
    std::lock_guard<std::mutex> guard(m_lock);
    const qsizetype i = indexOf(transaction, normalizedDestination(destination));
    return i < 0 ? AskedBy{} : m_requests.at(i).askedBy;
}

void KRPendingRestores::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}
