#pragma once

#include <QObject>

#include <functional>

// Running work on another thread's event loop.
class RunLoop {
public:
    // Runs the work on the thread of the context object and waits for it; directly when
    // that is the calling thread. The thread must run its event loop.
    static void performAndWait(QObject* context, const std::function<void()>& work);
    // The same on the main thread (the application's).
    static void performOnMainThreadAndWait(const std::function<void()>& work);
    // Runs the work on the context's thread from its event loop later, without waiting:
    // a queued call whose hand-off the thread sanitizer sees. Nothing runs once the
    // context has gone.
    static void perform(QObject* context, std::function<void()> work);

    // Modal sessions (dialogs, alerts, menus run on the main thread) are counted here, so
    // that what must wait for them can tell whether one is open.
    static void beginModalSession();
    static void endModalSession();
    static int modalSessionCount();
    // Runs the work at once when no modal session is open, else from the context's event
    // loop after the last one has ended (nothing runs once the context has gone). Main
    // thread only. For what runs in the default mode only (deferred deliveries, checkers).
    static void performOutsideModalSessions(QObject* context, std::function<void()> work);

    // Counts one modal session for its lifetime.
    class ModalSession {
    public:
        ModalSession() { beginModalSession(); }
        ~ModalSession() { endModalSession(); }
        ModalSession(const ModalSession&) = delete;
        ModalSession& operator=(const ModalSession&) = delete;
    };
};
