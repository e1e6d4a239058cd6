#include <gtest/gtest.h>

#include "platform/ipc/IoThread.h"
#include "testing/WaitFor.h"

#include <QSemaphore>

#include <mutex>
#include <thread>
#include <vector>

// Tasks queued behind one that is still running wake the thread no more: each must still
// run, in the order its poster queued it, with none left behind once the first ends.
TEST(IoThread, TasksQueuedBehindARunningOneAllRunInOrder)
{
    IoThread* io = IoThread::instance();
    QSemaphore holding, release;
    io->post([&] {
        holding.release();
        release.acquire();
    });
    holding.acquire();

    constexpr int kPosters = 4, kTasks = 200;
    std::mutex lock;
    std::vector<std::vector<int>> ran(kPosters);
    QSemaphore finished;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i)
                io->post([&, p, i] {
                    std::lock_guard guard(lock);
                    ran[p].push_back(i);
                    finished.release();
                });
        });
    for (std::thread& poster : posters)
        poster.join();
    release.release();
    ASSERT_TRUE(finished.tryAcquire(kPosters * kTasks, testBudget(10000))) << "tasks left in the queue";
    std::lock_guard guard(lock);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(ran[p].size(), size_t(kTasks)) << "poster " << p;
        for (int i = 0; i < kTasks; ++i)
            EXPECT_EQ(ran[p][i], i);
    }

    // And once the queue has run dry, the next single task wakes the thread again.
    QSemaphore ranAlone;
    io->post([&] { ranAlone.release(); });
    EXPECT_TRUE(ranAlone.tryAcquire(1, testBudget(10000)));
}
