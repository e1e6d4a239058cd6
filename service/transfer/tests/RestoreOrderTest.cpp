// A restore order's file: written whole before it takes its name, read back entry by
// entry, and going on where its transfers ended.
#include "service/transfer/KRRestoreOrder.h"

#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every varying value derives from i, so an entry read back can be checked against putOrder(index)
// alone: i = 2 gives "folder 2/file 2.txt", size 2 and transaction "T2".
QVariantMap putOrder(int i)
{
    return {{"subscriptionId", "SUB-1"},
            {"relPath", QStringLiteral("folder %1/file %1.txt").arg(i)},
            {"liaisonUrl", QStringLiteral("http://appliance/get/%1").arg(i)},
            {"fileAttributes", QVariantMap{{"size", i}, {"transaction", QStringLiteral("T%1").arg(i)}}}};
}

// Appends entries 0 to entries - 1 and commits. The bound of 1 << 20 bytes is far above what these
// few small entries take, so no append is refused for size.
QString writeOrder(int entries)
{
    QString reason;
    auto writer = KRRestoreOrder::Writer::create(KRRestoreOrder::folder(), 1 << 20, &reason);
    EXPECT_TRUE(writer) << reason.toStdString();
    for (int i = 0; i < entries; ++i)
        EXPECT_TRUE(writer->append(putOrder(i)));
    EXPECT_EQ(writer->count(), quint64(entries));
    return writer->commit();
}

// Hidden names are listed too, so that a leftover whose name begins with a dot cannot escape the
// checks for an empty folder.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

class RestoreOrderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tests share one orders folder and count the names in it, so a file left by a failed
        // test would upset the next one.
        for (const QString& name : namesIn(KRRestoreOrder::folder()))
            QFile::remove(KRRestoreOrder::folder() + '/' + name);
    }
};

} // namespace

TEST_F(RestoreOrderTest, AnOrderIsReadBackAndGoesOnWhereItsTransfersEnded)
{
    const QString folder = KRRestoreOrder::folder();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so these must be clear as
    // well.
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    const QString path = writeOrder(5);
    ASSERT_FALSE(path.isNull());
    EXPECT_EQ(KRRestoreOrder::ordersIn(folder), QStringList{path});
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->count(), 5u);
    EXPECT_EQ(order->doneCount(), 0u);
    EXPECT_EQ(order->unfinishedClaim(), std::nullopt);
    EXPECT_TRUE(order->info().isEmpty());
    // The info has to outlive this object: the same map is expected from the order opened anew
    // below.
    ASSERT_TRUE(order->setInfo({{"serial", "SN-1"}, {"folderPath", "/home/ann/Restored"}}));

    QVariant entry;
    quint64 index = 0;
    ASSERT_TRUE(order->next(&entry, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(entry.toMap(), putOrder(0));
    // An entry is claimed before its transfer and finished after it; the gap between the two is
    // what a later start can detect.
    order->claim(0);
    order->finish(0);
    ASSERT_TRUE(order->next(&entry, &index));
    order->claim(1);
    // The service ends while the second transfer runs.
    order.reset();

    order = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(order);
    // Entry 0 was finished and entry 1 only claimed, so one entry is done and 1 is the claim left
    // open.
    EXPECT_EQ(order->doneCount(), 1u);
    EXPECT_EQ(order->unfinishedClaim(), std::optional<quint64>(1));
    EXPECT_EQ(order->info(), (QVariantMap{{"serial", "SN-1"}, {"folderPath", "/home/ann/Restored"}}));
    QList<quint64> indexes;
    // Reading resumes at the first unfinished entry, so the claimed entry 1 is delivered again.
    // The index is the entry's place in the order, not a count since opening.
    while (order->next(&entry, &index)) {
        EXPECT_EQ(entry.toMap(), putOrder(int(index)));
        indexes << index;
        order->claim(index);
        order->finish(index);
    }
    EXPECT_EQ(indexes, (QList<quint64>{1, 2, 3, 4}));
    EXPECT_EQ(order->doneCount(), 5u);
    EXPECT_EQ(order->unfinishedClaim(), std::nullopt);
    order->remove();
    EXPECT_TRUE(namesIn(folder).isEmpty());
}

TEST_F(RestoreOrderTest, AnOrderPastItsBoundHalfWrittenOrDamagedIsNeverTakenForOne)
{
    const QString folder = KRRestoreOrder::folder();
    {
        // The block destroys the writer without a commit before the folder is looked at again.
        QString reason;
        auto writer = KRRestoreOrder::Writer::create(folder, 2000, &reason);
        ASSERT_TRUE(writer);
        int appended = 0;
        // Only the bound ends this loop: the append that would pass 2000 bytes answers false, and
        // the refused entry must not be counted in bytes().
        while (writer->append(putOrder(appended)))
            ++appended;
        EXPECT_GT(appended, 3);
        EXPECT_LE(writer->bytes(), 2000u);
        EXPECT_TRUE(writer->reason().startsWith("The restore order is larger than the 2000 bytes")) << writer->reason().toStdString();
        // Not yet named: no order.
        EXPECT_EQ(namesIn(folder).size(), 1);
    }
    // The writer's file went with it.
    EXPECT_TRUE(namesIn(folder).isEmpty());

    // What a service that ended while writing left is no order, and goes at the next listing.
    QFile left(folder + "/Ab12Cd.part");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(QByteArray(100, 'x'));
    left.close();
    // Listing also clears leftovers away, so the check for an empty folder has to follow it.
    EXPECT_TRUE(KRRestoreOrder::ordersIn(folder).isEmpty());
    EXPECT_TRUE(namesIn(folder).isEmpty());

    // A damaged entry ends the reading there; a damaged header is no order.
    const QString path = writeOrder(3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Five bytes cut off the end damage only the last entry, index 2. Entries 0 and 1 stay
    // readable, hence the two reads expected below.
    ASSERT_TRUE(file.resize(size - 5));
    file.close();
    LogRecorder log;
    std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, nullptr);
    // The header is intact, so opening succeeds; the damage shows only when next() reaches the
    // entry.
    ASSERT_TRUE(order);
    QVariant entry;
    quint64 index = 0;
    int read = 0;
    while (order->next(&entry, &index))
        ++read;
    EXPECT_EQ(read, 2);
    EXPECT_TRUE(log.holds(QStringLiteral("is damaged at its entry 2")));

    // ReadWrite keeps the rest of the file, where WriteOnly alone would empty it; only bytes 8 to
    // 15, within the header, are overwritten.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(8);
    file.write(QByteArray(8, '\xff'));
    file.close();
    QString reason;
    EXPECT_FALSE(KRRestoreOrder::open(path, &reason));
    EXPECT_TRUE(reason.endsWith("its header is damaged")) << reason.toStdString();
    QFile::remove(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes cannot hold a header, so this file is refused for its length.
    file.write("KRRO");
    file.close();
    EXPECT_FALSE(KRRestoreOrder::open(path, &reason));
    EXPECT_TRUE(reason.endsWith("too short"));
}

// Asking again moves an entry out of the order's own progress into a mark, which keeps the entry
// and its count of asks until answerEnded() is told of the mark's path.
TEST_F(RestoreOrderTest, AnEntryAskedForAgainIsOwedAcrossEndsOfTheServiceUntilItsAnswerEnds)
{
    const QString folder = KRRestoreOrder::folder();
    const QString path = writeOrder(3);
    std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(order);
    QVariant entry;
    quint64 index = 0;
    ASSERT_TRUE(order->next(&entry, &index));
    order->claim(0);
    order->finish(0);
    ASSERT_TRUE(order->next(&entry, &index));
    order->claim(1);
    // The service ends while the second transfer runs; at its next start the entry is
    // asked for again.
    order = KRRestoreOrder::open(path, nullptr);
    ASSERT_EQ(order->unfinishedClaim(), std::optional<quint64>(1));
    // The loop leaves the content of entry 1 in entry, which askAgain() needs. Entry 0 is done, so
    // the first read already yields index 1 and stops it.
    while (order->next(&entry, &index) && index < 1) {
    }
    ASSERT_TRUE(order->askAgain(1, entry));
    // Entry 0 was finished and entry 1 now counts as done because its mark carries it, which also
    // settles the open claim.
    EXPECT_EQ(order->doneCount(), 2u);
    EXPECT_EQ(order->unfinishedClaim(), std::nullopt);

    // It ends again before the answer came: the entry is still owed, with its count of asks.
    order = KRRestoreOrder::open(path, nullptr);
    QList<KRRestoreOrder::AskedAgain> asked = order->askedAgain();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].index, 1u);
    EXPECT_EQ(asked[0].entry.toMap(), putOrder(1));
    EXPECT_EQ(asked[0].asks, 0);
    // The new count is checked through a fresh askedAgain(), which shows that it was stored with
    // the mark.
    ASSERT_TRUE(KRRestoreOrder::noteAsked(asked[0]));
    EXPECT_EQ(order->askedAgain().value(0).asks, 1);
    // The rest of the order goes on from there.
    order = KRRestoreOrder::open(path, nullptr);
    ASSERT_TRUE(order->next(&entry, &index));
    EXPECT_EQ(index, 2u);
    order->claim(2);
    order->finish(2);
    EXPECT_FALSE(order->next(&entry, &index));

    // Read through, the order stays while the answer is awaited, and goes with it.
    EXPECT_FALSE(order->completeUnlessAwaiting());
    EXPECT_EQ(KRRestoreOrder::ordersIn(folder), QStringList{path});
    // The order has been read through and this was its last mark, so the end of the answer removes
    // both files.
    KRRestoreOrder::answerEnded(asked[0].markPath);
    EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(", ").toStdString();
}

TEST_F(RestoreOrderTest, AnOrderGivenUpTakesItsMarksAndAMarkWithoutItsOrderGoes)
{
    const QString folder = KRRestoreOrder::folder();
    // Builds an order of two entries with the first asked again and the second still unread, which
    // leaves two files in the folder: the order and its mark.
    const auto orderWithMark = [&] {
        std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(writeOrder(2), nullptr);
        QVariant entry;
        quint64 index = 0;
        EXPECT_TRUE(order->next(&entry, &index));
        order->claim(0);
        EXPECT_TRUE(order->askAgain(0, entry));
        return order;
    };
    std::shared_ptr<KRRestoreOrder> order = orderWithMark();
    EXPECT_EQ(namesIn(folder).size(), 2);
    order->remove();
    EXPECT_TRUE(namesIn(folder).isEmpty());

    order = orderWithMark();
    const QString mark = order->askedAgain().value(0).markPath;
    // Its answer ended before the order was read through: the order goes on.
    KRRestoreOrder::answerEnded(mark);
    // Entry 1 is still unread, so here the end of the answer removes the mark alone.
    EXPECT_EQ(namesIn(folder), QStringList{QFileInfo(order->path()).fileName()});
    ASSERT_TRUE(order->askAgain(0, QVariant(putOrder(0))));
    // Removing the order's file directly, not through remove(), leaves its mark orphaned for the
    // next listing to clear.
    QFile::remove(order->path());
    EXPECT_TRUE(KRRestoreOrder::ordersIn(folder).isEmpty());
    EXPECT_TRUE(namesIn(folder).isEmpty());

    // Only a mark of the orders' folder is ever removed by its answer.
    QTemporaryDir elsewhere;
    // The file lies outside the orders' folder, so its name must not be enough to have it removed.
    const QString foreign = elsewhere.filePath("0000000000000001-abcdef-00000000000000000000.again");
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    KRRestoreOrder::answerEnded(foreign);
    EXPECT_TRUE(QFile::exists(foreign));
}
