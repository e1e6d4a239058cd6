#pragma once

#include "platform/NotificationCenter.h"

class Connection;

// Watches one link to another process for its death. The death is posted on the thread that
// serves the link; the handler runs on the main thread. Watching a new link forgets the old one.
class KRLinkDeathWatch {
public:
    KRLinkDeathWatch() = default;
    KRLinkDeathWatch(const KRLinkDeathWatch&) = delete;
    KRLinkDeathWatch& operator=(const KRLinkDeathWatch&) = delete;
    ~KRLinkDeathWatch();

    void watch(const Connection* connection, const NotificationCenter::Observer& onDeath);
    void stop();

private:
    NotificationCenter::Token m_observer = 0;
};
