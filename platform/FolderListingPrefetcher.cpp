/*
 * Runs a priority queue of folder listings shared between one walking thread and a few workers.
 * prefetch() files requests by urgency, run() takes the most urgent pending one, lists it with the
 * lock released and stores the result, and take() collects it or lists the folder itself. A
 * request in m_requests moves from Pending to Running to Ready, and an evicted one goes back to
 * Pending. While Pending or Ready it also has an entry in the map of that name under its current
 * urgency, so state, maps and m_readyEntries must change together under m_mutex.
 */
#include "platform/FolderListingPrefetcher.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <pthread.h>
#include <system_error>

size_t FolderListingPrefetcher::Hash::operator()(const QByteArray& key) const
{
    return qHash(key);
}

namespace {

qsizetype sizeOf(const FolderListingPrefetcher::Listing& listing)
{
    return listing.entries ? listing.entries->size() : 0;
}

}

FolderListingPrefetcher::FolderListingPrefetcher(const QByteArray& base, int threads, int maxReady,
                                                 qsizetype maxReadyEntries)
    : m_base(base), m_threadCount(std::max(threads, 0)), m_maxReady(size_t(std::max(maxReady, 1))),
      m_maxReadyEntries(std::max<qsizetype>(maxReadyEntries, 1))
{
}

FolderListingPrefetcher::~FolderListingPrefetcher()
{
    stop();
}

// A folder named twice in one call ends up at its later place, because the second pass finds the
// request and moves it.
void FolderListingPrefetcher::prefetch(const QList<QByteArray>& folders)
{
    if (folders.isEmpty() || m_threadCount == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        const quint64 batch = ++m_batch;
        // Places count down so that earlier folders compare greater: the first call with a and b
        // gives a {1, max} and b {1, max-1}, and the next call starts at {2, max}, above both.
        quint64 place = std::numeric_limits<quint64>::max();
        for (const QByteArray& folder : folders) {
            const Urgency urgency{batch, place--};
            auto [it, added] = m_requests.try_emplace(folder);
            Request& request = it->second;
            if (!added) {
                // Asked again: it moves to its new place.
                if (request.state == State::Pending)
                    m_pending.erase(request.urgency);
                else if (request.state == State::Ready)
                    m_ready.erase(request.urgency);
                // Wanted again while still being listed: the worker now keeps its result instead
                // of dropping it.
                request.forgotten = false;
            }
            // The old urgency is the key in m_pending or m_ready, so it may be overwritten only
            // after the erase above. A running request is in neither map and is filed under the
            // new urgency when it finishes.
            request.urgency = urgency;
            if (request.state == State::Pending)
                m_pending.emplace(urgency, folder);
            else if (request.state == State::Ready)
                m_ready.emplace(urgency, folder);
        }
    }
    m_workChanged.notify_all();
    // A new thread checks for work before it sleeps, so it needs no notification of the requests
    // filed above.
    while (int(m_threads.size()) < m_threadCount && !m_cannotStartThreads) {
        try {
            m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // Out of threads: the walk lists what no thread started itself.
            m_cannotStartThreads = true;
        }
    }
}

FolderListingPrefetcher::Listing FolderListingPrefetcher::take(const QByteArray& folder)
{
    std::unique_lock lock(m_mutex);
    auto it = m_requests.find(folder);
    if (it != m_requests.end() && it->second.state == State::Running) {
        // The folder is looked up anew on each wake: a request forgotten while running is erased
        // by its worker, which would leave the old iterator dangling. In that case the listing is
        // made here.
        m_listingDone.wait(lock, [&] {
            it = m_requests.find(folder);
            return it == m_requests.end() || it->second.state != State::Running;
        });
    }
    if (it == m_requests.end()) {
        lock.unlock();
        return listHere(folder);
    }
    if (it->second.state == State::Pending) {
        m_pending.erase(it->second.urgency);
        m_requests.erase(it);
        lock.unlock();
        return listHere(folder);
    }
    // Ready.
    Request request = std::move(it->second);
    m_ready.erase(request.urgency);
    m_readyEntries -= sizeOf(request.listing);
    m_requests.erase(it);
    ++m_takenAhead;
    // Decided under the lock, since it reads shared state; the notification follows the unlock so
    // that the woken thread does not run straight into a held mutex.
    const bool wake = wakesLocked();
    lock.unlock();
    if (wake) // a place is free
        m_workChanged.notify_one();
    // An exception thrown while a worker listed the folder surfaces here, on the walk's thread, as
    // if the listing had been made there.
    if (request.failure)
        std::rethrow_exception(request.failure);
    return std::move(request.listing);
}

void FolderListingPrefetcher::forget(const QByteArray& folder)
{
    bool freed = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_requests.find(folder);
        if (it == m_requests.end())
            return;
        if (it->second.state == State::Running) {
            // A running request must stay in the map: its worker looks it up again without
            // checking that it is there.
            it->second.forgotten = true;
            return;
        }
        // Read before dropLocked() erases the request. Only a dropped Ready listing frees room; a
        // Pending one held none.
        const bool wasReady = it->second.state == State::Ready;
        dropLocked(it);
        freed = wasReady && wakesLocked();
    }
    if (freed)
        m_workChanged.notify_one();
}

// Workers finish the listing they are making before they see m_stopping, so this can wait for a
// slow folder. A second call finds no threads and does nothing more.
void FolderListingPrefetcher::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (it->second.state == State::Running) {
                it->second.forgotten = true;
                ++it;
            } else {
                it = m_requests.erase(it);
            }
        }
        m_pending.clear();
        m_ready.clear();
        m_readyEntries = 0;
    }
    m_workChanged.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

FolderListingPrefetcher::Stats FolderListingPrefetcher::stats() const
{
    std::lock_guard lock(m_mutex);
    Stats stats;
    stats.listedAhead = m_listedAhead;
    stats.takenAhead = m_takenAhead;
    stats.ready = int(m_ready.size());
    stats.waitingThreads = m_waiting;
    stats.threads = int(m_threads.size());
    return stats;
}

QList<QByteArray> FolderListingPrefetcher::readyFolders() const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> folders;
    for (auto it = m_ready.rbegin(); it != m_ready.rend(); ++it)
        folders.append(it->second);
    return folders;
}

FolderListingPrefetcher::Listing FolderListingPrefetcher::listHere(const QByteArray& folder) const
{
    Listing listing;
    listing.entries = FileCatalog::listEntries(folder, &listing.error, m_base);
    return listing;
}

// Running listings count towards the number but not the entries, as their size is unknown until
// they finish. With a limit of 64, 60 ready and 4 running leave no room. The entry total can pass
// its limit, since it is checked only before a start.
bool FolderListingPrefetcher::hasRoomLocked() const
{
    return m_ready.size() + m_running < m_maxReady && m_readyEntries < m_maxReadyEntries;
}

// A waiting listing less urgent than the most urgent request.
bool FolderListingPrefetcher::mayEvictLocked() const
{
    // Both maps sort ascending, so begin() is the least urgent and rbegin() the most urgent.
    return !m_ready.empty() && !m_pending.empty() && m_ready.begin()->first < m_pending.rbegin()->first;
}

// Something pending, and room for it or a less urgent listing to make room.
bool FolderListingPrefetcher::mayStartLocked() const
{
    return !m_pending.empty() && (hasRoomLocked() || mayEvictLocked());
}

// A waiting thread may start something: waking one is worth its system call.
bool FolderListingPrefetcher::wakesLocked() const
{
    return m_waiting > 0 && mayStartLocked();
}

void FolderListingPrefetcher::dropLocked(std::unordered_map<QByteArray, Request, Hash>::iterator it)
{
    if (it->second.state == State::Pending) {
        m_pending.erase(it->second.urgency);
    } else if (it->second.state == State::Ready) {
        m_ready.erase(it->second.urgency);
        m_readyEntries -= sizeOf(it->second.listing);
    }
    m_requests.erase(it);
}

void FolderListingPrefetcher::run()
{
    ::pthread_setname_np(::pthread_self(), kThreadName);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_waiting;
        // m_waiting changes only under the lock, so others see it raised only while this thread is
        // really asleep or waking.
        m_workChanged.wait(lock, [this] { return m_stopping || mayStartLocked(); });
        --m_waiting;
        if (m_stopping)
            return;
        // The least urgent waiting listings make room; they are made again in their turn.
        while (!hasRoomLocked() && mayEvictLocked()) {
            // With room for 2, ready {1, max} and {1, max-1} and pending {2, max}, the listing at
            // {1, max-1} goes. It returns to m_pending under its old urgency, below the request
            // that displaced it, so the loop cannot chase its own evictions.
            const auto least = m_ready.begin();
            Request& evicted = m_requests.at(least->second);
            m_readyEntries -= sizeOf(evicted.listing);
            evicted.state = State::Pending;
            evicted.listing = Listing();
            evicted.failure = nullptr;
            m_pending.emplace(least->first, least->second);
            m_ready.erase(least);
        }
        if (!hasRoomLocked())
            continue; // the room is held by listings being made or more urgent ones
        // There is a pending request here: the wait ended on mayStartLocked() and the lock has
        // been held since.
        const auto next = std::prev(m_pending.end());
        const QByteArray folder = next->second;
        m_pending.erase(next);
        m_requests.at(folder).state = State::Running;
        ++m_running;
        lock.unlock();

        Listing listing;
        std::exception_ptr failure;
        try {
            listing = listHere(folder);
        } catch (...) {
            failure = std::current_exception();
        }

        // From here the result is published under the lock. The count of listings ahead includes
        // failed and forgotten ones.
        lock.lock();
        --m_running;
        ++m_listedAhead;
        const auto it = m_requests.find(folder);
        if (it->second.forgotten) {
            m_requests.erase(it);
        } else {
            it->second.state = State::Ready;
            it->second.listing = std::move(listing);
            it->second.failure = failure;
            m_readyEntries += sizeOf(it->second.listing);
            // Uses the urgency as it is now, which prefetch() may have raised during the listing.
            m_ready.emplace(it->second.urgency, folder);
        }
        // Sent for a forgotten request too, because take() may be waiting for it to disappear.
        m_listingDone.notify_all();
    }
}
