#include "service/core/KRPendingRestores.h"

#include <QDir>

KRPendingRestores* KRPendingRestores::getInstance()
{
    static KRPendingRestores* instance = new KRPendingRestores();
    return instance;
}

QString KRPendingRestores::key(const QString& transaction, const QString& destination)
{
    return transaction + QLatin1Char('\n') + QDir::cleanPath(destination).normalized(QString::NormalizationForm_C);
}

void KRPendingRestores::addRestore(const QString& transaction, const QString& destination, uid_t uid, gid_t gid)
{
    if (transaction.isEmpty() || destination.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_restores.insert(key(transaction, destination), Requester{uid, gid});
}

std::optional<KRPendingRestores::Requester> KRPendingRestores::takeRestore(const QString& transaction,
                                                                           const QString& destination)
{
    if (transaction.isEmpty() || destination.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_restores.find(key(transaction, destination));
    if (it == m_restores.end())
        return std::nullopt;
    const Requester requester = *it;
    m_restores.erase(it);
    return requester;
}

void KRPendingRestores::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_restores.clear();
}
