#pragma once

#include <QObject>

#include <functional>

// Runs a function on the thread it lives in, from that thread's event loop, each time
// another thread wakes it. Only an event without a payload crosses Qt's queue: what the
// waker hands over travels in the caller's own locked structures, and what it did before
// wake() happens before the function runs, for the thread sanitizer too.
class LoopWaker : public QObject {
public:
    explicit LoopWaker(std::function<void()> onWake, QObject* parent = nullptr);
    // From any thread.
    void wake();

protected:
    bool event(QEvent* event) override;

private:
    std::function<void()> m_onWake;
};
