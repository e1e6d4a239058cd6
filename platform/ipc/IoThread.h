#pragma once

#include <QThread>

#include <functional>
#include <map>

class QSocketNotifier;

// The one thread per process that reads every socket of the inter-process layer.
class IoThread : public QThread {
public:
    static IoThread* instance();

    // Calls onReadable on this thread whenever the socket has data (or is closed).
    void addSocket(int fd, std::function<void()> onReadable);
    // Stops watching the socket (and closes it when asked); from any thread.
    void removeSocket(int fd, bool closeSocket);
    // Runs the task on this thread (at once when called there), waiting for it when asked.
    void post(std::function<void()> task, bool wait = false);
    bool isCurrent() const { return QThread::currentThread() == this; }
    // Ends the thread's event loop when the application ends (a post routine).
    static void stopAtExit(QThread* thread);

protected:
    void run() override;

private:
    IoThread() = default;

    QObject* m_context = nullptr;
    std::map<int, QSocketNotifier*> m_notifiers; // touched on this thread only
};
