/*
 * Runs a callback on the main thread when the watched connection dies, holding at most one
 * observer at a time.
 */
#include "client/shell/KRLinkDeathWatch.h"

#include "platform/ipc/Connection.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QThread>

KRLinkDeathWatch::~KRLinkDeathWatch()
{
    stop();
}

void KRLinkDeathWatch::watch(const Connection* connection, const NotificationCenter::Observer& onDeath)
{
    // A second watch() replaces the first.
    stop();
    m_observer = NotificationCenter::defaultCenter()->addObserver(
        Connection::DidDieNotification, connection, [onDeath](const NotificationCenter::Notification& notification) {
            // The notification can arrive on another thread; the lambdas hold copies, nothing of
            // this object.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onDeath(notification);
            else
                RunLoop::perform(QCoreApplication::instance(), [onDeath, notification] { onDeath(notification); });
        });
}

void KRLinkDeathWatch::stop()
{
    if (m_observer) {
        NotificationCenter::defaultCenter()->removeObserver(m_observer);
        // Zero means not watching, so stop() can be repeated.
        m_observer = 0;
    }
}
