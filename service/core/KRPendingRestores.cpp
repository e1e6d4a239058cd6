#include "service/core/KRPendingRestores.h"

#include <QDir>

KRPendingRestores* KRPendingRestores::getInstance()
{
    static KRPendingRestores* instance = new KRPendingRestores();
    return instance;
}

QString KRPendingRestores::normalizedDestination(const QString& destination)
{
    return QDir::cleanPath(destination).normalized(QString::NormalizationForm_C);
}

void KRPendingRestores::addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid)
{
    if (destination.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.append(Request{transaction, normalizedDestination(destination), Requester{uid, gid}});
}

std::optional<KRPendingRestores::Requester> KRPendingRestores::takeRestore(const QString& transaction,
                                                                           const QString& destination)
{
    if (destination.isEmpty())
        return std::nullopt;
    const QString wanted = normalizedDestination(destination);
    std::lock_guard<std::mutex> guard(m_lock);
    for (qsizetype i = 0; i < m_requests.size(); ++i) {
        const Request& request = m_requests.at(i);
        if (request.destination == wanted && (request.transaction.isEmpty() || request.transaction == transaction)) {
            const Requester requester = request.requester;
            m_requests.removeAt(i);
            return requester;
        }
    }
    return std::nullopt;
}

void KRPendingRestores::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}
