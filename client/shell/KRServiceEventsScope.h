#pragma once

#include "client/shell/KRServiceEvents.h"
#include "client/shell/KRServiceFailure.h"
#include "core/util/KRException.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <type_traits>

// The service events a part follows while it shows or lives. Every connection made through
// the scope is cut when the scope ends, and gets only the events that came after the scope
// opened; a receiver's failure ends at KRServiceFailure. Main thread only.
//
//     scope.follow(&KRServiceEvents::setShareInfo, this, &KRShareTabController::setShareInfo);
//     scope.follow(&KRServiceEvents::sessionEnded, this, [this] { close(); });
class KRServiceEventsScope {
public:
    explicit KRServiceEventsScope(KRServiceEvents* events);
    ~KRServiceEventsScope();
    KRServiceEventsScope(const KRServiceEventsScope&) = delete;
    KRServiceEventsScope& operator=(const KRServiceEventsScope&) = delete;

    KRServiceEvents* events() const { return m_events; }

    // Connects the event to a member of receiver, or to a function that runs while context
    // lives; a function that takes no arguments ignores the event's.
    template <class... Args, class Receiver, class Handler>
    void follow(void (KRServiceEvents::*signal)(Args...), Receiver* receiver, Handler handler)
    {
        if (!m_events)
            return;
        KRServiceEvents* events = m_events;
        const quint64 openedAfter = m_openedAfter;
        m_connections.append(QObject::connect(events, signal, receiver, [=](Args... arguments) {
            if (!events->deliveringArrivedAfter(openedAfter))
                return;
            KRServiceFailure::guard([&] {
                if constexpr (std::is_member_function_pointer_v<Handler>)
                    (receiver->*handler)(arguments...);
                else if constexpr (std::is_invocable_v<Handler, Args...>)
                    handler(arguments...);
                else
                    handler();
            });
        }));
    }

private:
    QPointer<KRServiceEvents> m_events;
    quint64 m_openedAfter = 0;
    QList<QMetaObject::Connection> m_connections;
};
