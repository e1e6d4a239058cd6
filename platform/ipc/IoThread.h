#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class LoopWaker;
class QSocketNotifier;

// The one thread per process that reads every socket of the inter-process layer.
class IoThread : public QThread {
public:
    static IoThread* instance();

    // Calls onReadable on this thread whenever the socket has data (or is closed).
    void addSocket(int fd, std::function<void()> onReadable);
    // Stops watching the socket (and closes it when asked); from any thread.
    void removeSocket(int fd, bool closeSocket);
    // Stops watching the socket, then runs afterRemoval (if any) on this thread, where no
    // notifier can see the socket any more; from any thread.
    void removeSocket(int fd, std::function<void()> afterRemoval);
    // Runs the task on this thread (at once when called there), waiting for it when asked.
    // False, with the task not run, once the thread has stopped at the application's end.
    bool post(std::function<void()> task, bool wait = false);
    bool isCurrent() const { return QThread::currentThread() == this; }
    // Ends a thread's event loop when the application ends (a post routine).
    static void stopAtExit(QThread* thread);

protected:
    void run() override;

private:
    IoThread() = default;

    // Stops the loop; sockets are read no more (connections kept in static objects
    // still close theirs when they go, after the application).
    void stop();
    // Runs the posted tasks, in order, on this thread.
    void runTasks();

    std::mutex m_postLock;
    bool m_stopped = false; // under m_postLock
    // Set by the thread once its loop can take tasks; read by every poster.
    std::atomic<LoopWaker*> m_context{nullptr};
    QSemaphore m_ready;
    std::mutex m_tasksLock;
    std::deque<std::function<void()>> m_tasks; // under m_tasksLock
    std::map<int, QSocketNotifier*> m_notifiers; // touched on this thread only
};
