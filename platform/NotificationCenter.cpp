/*
 * Keeps a locked list of observers and calls the matching ones for each posted notification.
 * Posting copies shared pointers to the functions under the lock, then calls them in order of
 * registration, so a slow observer holds up the poster but not the lock.
 */
#include "platform/NotificationCenter.h"

#include <vector>

NotificationCenter* NotificationCenter::defaultCenter()
{
    // Never deleted, so static destructors at exit can still reach it.
    static NotificationCenter* center = new NotificationCenter;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender,
                                                          Observer observer)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const Token token = m_nextToken++;
    m_entries.push_back({token, name, sender, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_entries.remove_if([token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::postNotification(const QString& name, const void* sender,
                                          const QVariantMap& userInfo)
{
    // Observers run outside the lock, so they may add or remove observers themselves.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        for (const Entry& e : m_entries) {
            if ((e.name.isNull() || e.name == name) && (!e.sender || e.sender == sender))
                matching.push_back(e.observer);
        }
    }
    // The shared pointers keep a function alive if it is removed meanwhile; it still gets this
    // notification.
    const Notification notification{name, sender, userInfo};
    for (const auto& observer : matching)
        (*observer)(notification);
}
