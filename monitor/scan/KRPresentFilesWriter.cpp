/*
 * Passes blocks from the scanning thread to a writer thread through a short queue, and emptied
 * lists back through a spare slot. One mutex and one condition variable serve both directions. The
 * thread starts with the first add() and ends in finish(), after which another add() starts a new
 * one.
 */
#include "monitor/scan/KRPresentFilesWriter.h"

#include <utility>

namespace {
constexpr size_t kMaxWaitingBlocks = 1;
}

KRPresentFilesWriter::KRPresentFilesWriter(Write write) : m_write(std::move(write)) {}

KRPresentFilesWriter::~KRPresentFilesWriter()
{
    finish();
}

void KRPresentFilesWriter::add(QList<KRFileItem>&& block)
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_waiting.size() < kMaxWaitingBlocks; });
    m_waiting.push_back(std::move(block));
    if (!m_thread.joinable()) {
        m_finishing = false;
        m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

QList<KRFileItem> KRPresentFilesWriter::takeSpare()
{
    std::unique_lock lock(m_lock);
    return std::exchange(m_spare, QList<KRFileItem>());
}

void KRPresentFilesWriter::finish()
{
    // The thread is joined without the lock, because run() needs the lock to drain the queue.
    std::thread thread;
    {
        std::unique_lock lock(m_lock);
        m_finishing = true;
        m_changed.notify_all();
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
    // Between scans the writer holds no memory.
    std::unique_lock lock(m_lock);
    m_spare = QList<KRFileItem>();
}

void KRPresentFilesWriter::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_finishing; });
        // Tested before m_finishing matters, so blocks still waiting are written before the thread
        // ends.
        if (m_waiting.empty())
            return;
        QList<KRFileItem> block = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_changed.notify_all();
        lock.unlock();
        m_write(block);
        // Emptied, it keeps its room.
        block.clear();
        lock.lock();
        if (m_spare.capacity() == 0)
            m_spare = std::move(block);
    }
}
