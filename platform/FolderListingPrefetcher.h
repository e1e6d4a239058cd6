#pragma once

#include "platform/FileCatalog.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Lists folders ahead of a depth-first walk, on a few threads of its own. The walk names
// the folders it is about to visit and takes each listing when it gets there: a listing
// not started yet is made on the taking thread (it never waits behind a queue), one
// being made is waited for. Every answer is what FileCatalog::listEntries(folder, &error,
// base) answered when it was made, failures included.
//
// The newest request goes first, in the order its folders were given: a depth-first walk
// visits a folder's children before the folder's next sibling. At most maxReady listings
// are made or waiting to be taken, and no more is started while the waiting ones hold
// maxReadyEntries items; more urgent work drops the least urgent waiting one, which is
// made again when its turn comes. Stopping (or destroying) drops whatever was
// not taken and joins the threads, which start with the first request.
//
// One thread, the walk's, calls prefetch, take, forget and stop.
class FolderListingPrefetcher {
public:
    struct Listing {
        std::optional<QList<FileCatalog::Entry>> entries;
        int error = 0; // listEntries' errno when entries is nullopt
    };
    struct Stats {
        int listedAhead = 0;    // listings made by the threads so far
        int takenAhead = 0;     // of those, taken by the walk
        int ready = 0;          // made and waiting to be taken
        int waitingThreads = 0; // threads with nothing they may start
        int threads = 0;
    };

    // The name of its threads (as /proc shows them).
    static constexpr const char* kThreadName = "folder-lister";

    explicit FolderListingPrefetcher(const QByteArray& base = QByteArray(), int threads = 3, int maxReady = 64,
                                     qsizetype maxReadyEntries = 256 * 1024);
    ~FolderListingPrefetcher();
    FolderListingPrefetcher(const FolderListingPrefetcher&) = delete;
    FolderListingPrefetcher& operator=(const FolderListingPrefetcher&) = delete;

    // The folders the walk visits next, in visiting order; they go before every earlier request.
    void prefetch(const QList<QByteArray>& folders);
    // The folder's listing: made ahead, waited for while being made, or made now.
    Listing take(const QByteArray& folder);
    // The walk passed the folder without taking its listing.
    void forget(const QByteArray& folder);
    // Drops everything not taken and joins the threads; later listings are made on the asking thread.
    void stop();

    Stats stats() const;
    // The folders whose listings wait to be taken, most urgent first.
    QList<QByteArray> readyFolders() const;

private:
    // Greater is more urgent: a newer request, then an earlier place in it.
    using Urgency = std::pair<quint64, quint64>;
    enum class State { Pending, Running, Ready };
    struct Request {
        State state = State::Pending;
        Urgency urgency;
        bool forgotten = false; // running when the walk passed it: dropped when done
        Listing listing;
        std::exception_ptr failure;
    };
    struct Hash {
        size_t operator()(const QByteArray& key) const;
    };

    Listing listHere(const QByteArray& folder) const;
    bool hasRoomLocked() const;
    bool mayEvictLocked() const;
    bool mayStartLocked() const;
    bool wakesLocked() const;
    void dropLocked(std::unordered_map<QByteArray, Request, Hash>::iterator it);
    void run();

    const QByteArray m_base;
    const int m_threadCount;
    const size_t m_maxReady;
    const qsizetype m_maxReadyEntries;

    mutable std::mutex m_mutex;
    std::condition_variable m_workChanged; // threads wait for something they may start
    std::condition_variable m_listingDone; // the walk waits for a running listing
    std::unordered_map<QByteArray, Request, Hash> m_requests;
    std::map<Urgency, QByteArray> m_pending;
    std::map<Urgency, QByteArray> m_ready;
    size_t m_running = 0;
    qsizetype m_readyEntries = 0;
    quint64 m_batch = 0;
    bool m_stopping = false;
    int m_waiting = 0;
    int m_listedAhead = 0;
    int m_takenAhead = 0;
    std::vector<std::thread> m_threads;
    bool m_cannotStartThreads = false;
};
