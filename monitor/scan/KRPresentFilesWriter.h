#pragma once

#include "monitor/db/KRFileItem.h"

#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the blocks of present files of a scan on a thread of its own, in the order they
// were handed over, so that the walk goes on listing folders while a block is written.
// At most one block waits behind the one being written: a scan that lists faster than
// the database takes its rows waits in add() rather than holding the tree in memory.
class KRPresentFilesWriter {
public:
    using Write = std::function<void(const QList<KRFileItem>&)>;
    explicit KRPresentFilesWriter(Write write);
    ~KRPresentFilesWriter();
    KRPresentFilesWriter(const KRPresentFilesWriter&) = delete;
    KRPresentFilesWriter& operator=(const KRPresentFilesWriter&) = delete;

    void add(QList<KRFileItem>&& block);
    // An empty list with the room of a block already written, or a new one: the next
    // block is filled without allocating and touching fresh memory again.
    QList<KRFileItem> takeSpare();
    // Returns once every block handed over is written; the thread has then ended.
    void finish();

private:
    void run();

    Write m_write;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<QList<KRFileItem>> m_waiting;
    QList<KRFileItem> m_spare;
    bool m_finishing = false;
    std::thread m_thread;
};
