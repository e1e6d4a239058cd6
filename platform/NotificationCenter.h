#pragma once

#include <mutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <list>

// The in-process notification centre: a notification is a name, a sender and a
// dictionary, delivered synchronously to every matching observer on the poster's thread.
class NotificationCenter {
public:
    struct Notification {
        QString name;
        const void* sender = nullptr;
        QVariantMap userInfo;
    };
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter* defaultCenter();

    // A null name or sender observes every name or every sender.
    Token addObserver(const QString& name, const void* sender, Observer observer);
    void removeObserver(Token token);
    void postNotification(const QString& name, const void* sender, const QVariantMap& userInfo = {});

private:
    struct Entry {
        Token token;
        QString name;
        const void* sender;
        std::shared_ptr<Observer> observer;
    };
    std::mutex m_lock;
    std::list<Entry> m_entries;
    Token m_nextToken = 1;
};
