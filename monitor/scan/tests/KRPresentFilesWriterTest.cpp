/*
 * Checks a writer that takes blocks of file items from a scan and passes them to a callback on a
 * thread of its own. The tests cover the order of the blocks, how far add may run ahead of the
 * callback, and the reuse of written blocks. The callbacks fill plain variables without a lock, so
 * the tests read them after finish or after the writer is destroyed, when the writes are over.
 */
#include "monitor/scan/KRPresentFilesWriter.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The index is appended to the given text: blockOf("b1/", 3) holds b1/0, b1/1 and b1/2.
QList<KRFileItem> blockOf(const QString& first, int count)
{
    QList<KRFileItem> block;
    for (int i = 0; i < count; ++i) {
        KRFileItem item;
        item.setPath(first + QString::number(i));
        block.append(item);
    }
    return block;
}

}

TEST(KRPresentFilesWriter, WritesEveryBlockInOrderAndFinishWaitsForTheLast)
{
    QStringList written;
    KRPresentFilesWriter writer([&](const QList<KRFileItem>& block) {
        // Slows each write so that blocks are still pending when finish is called; a finish that
        // returned early would leave fewer than 15 paths.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const KRFileItem& item : block)
            written.append(item.getPath());
    });
    for (int b = 0; b < 5; ++b)
        writer.add(blockOf(QStringLiteral("b%1/").arg(b), 3));
    writer.finish();
    ASSERT_EQ(written.size(), 15);
    EXPECT_EQ(written.first(), QStringLiteral("b0/0"));
    // Blocks hold three paths, so index 3 is the first path of the second block.
    EXPECT_EQ(written.at(3), QStringLiteral("b1/0"));
    EXPECT_EQ(written.last(), QStringLiteral("b4/2"));

    // A writer that finished takes the next scan's blocks.
    writer.add(blockOf(QStringLiteral("next/"), 1));
    writer.finish();
    EXPECT_EQ(written.last(), QStringLiteral("next/0"));
}

TEST(KRPresentFilesWriter, AScanThatListsFasterThanTheWritesWaitsWithOneBlockBehindTheOneBeingWritten)
{
    // The gate and the counter are declared before the writer and so outlive it, as its thread
    // uses them.
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> started{0};
    KRPresentFilesWriter writer([&](const QList<KRFileItem>&) {
        ++started;
        std::unique_lock wait(lock);
        // The condition is tested before waiting, so blocks that arrive after the gate opens pass
        // without another notification.
        released.wait(wait, [&] { return open; });
    });
    std::atomic<int> handedOver{0};
    std::thread scan([&] {
        for (int b = 0; b < 4; ++b) {
            writer.add(blockOf(QStringLiteral("f"), 1));
            // Counts adds that have returned, not adds that were begun.
            ++handedOver;
        }
    });
    // One block is being written and one waits: the third add is held back.
    ASSERT_TRUE(waitFor([&] { return started.load() == 1 && handedOver.load() == 2; }));
    // Gives a third add time to slip through, which the count below would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handedOver.load(), 2);
    {
        // Changed under the lock, so a callback between its test and its wait can't miss the
        // notification.
        std::unique_lock wait(lock);
        open = true;
    }
    released.notify_all();
    // Joined first, so that finish is called after the fourth add has returned.
    scan.join();
    writer.finish();
    EXPECT_EQ(started.load(), 4);
}

TEST(KRPresentFilesWriter, DestroyingItWritesWhatWasHandedOverAndEndsItsThread)
{
    int written = 0;
    {
        KRPresentFilesWriter writer([&](const QList<KRFileItem>& block) { written += int(block.size()); });
        writer.add(blockOf(QStringLiteral("a"), 2));
        writer.add(blockOf(QStringLiteral("b"), 3));
    }
    EXPECT_EQ(written, 5);
}

TEST(KRPresentFilesWriter, AWrittenBlockComesBackEmptyWithItsRoomUntilTheScanFinishes)
{
    QStringList written;
    KRPresentFilesWriter writer([&](const QList<KRFileItem>& block) {
        for (const KRFileItem& item : block)
            written.append(item.getPath());
    });
    writer.add(blockOf(QStringLiteral("a"), 3));
    QList<KRFileItem> spare;
    ASSERT_TRUE(waitFor([&] {
        // Until the block has been written and given back, takeSpare returns a list without
        // capacity, so the test polls.
        spare = writer.takeSpare();
        return spare.capacity() > 0;
    }));
    EXPECT_TRUE(spare.isEmpty());
    EXPECT_GE(spare.capacity(), 3);
    // Filled again, it carries only its new rows.
    spare.append(blockOf(QStringLiteral("b"), 1));
    writer.add(std::move(spare));
    writer.finish();
    EXPECT_EQ(written, (QStringList{"a0", "a1", "a2", "b0"}));
    // After finish no spare is kept, so its memory is not held between scans.
    EXPECT_EQ(writer.takeSpare().capacity(), 0);
}
