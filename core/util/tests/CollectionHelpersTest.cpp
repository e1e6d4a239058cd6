/*
 * Tests the sort, stack, file-name list and file-name key helpers for Qt containers. The sorting
 * tests pass the comparison as a free function, a member function or a lambda, and check the order
 * in both directions as well as that no row is lost. The stack and dictionary tests run a sequence
 * of calls on one container, so later checks there rely on the earlier calls.
 */
#include <gtest/gtest.h>

#include "core/util/ArraySorting.h"
#include "core/util/KRException.h"
#include "core/util/NSCatArray.h"
#include "core/util/NSCatDictionary.h"
#include "core/util/NSCatMutableArray.h"
#include "core/util/NSCatMutableDictionary.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <random>

namespace {

int compareTexts(const QString& a, const QString& b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A record sorted through a comparison member, as the client's rows are.
struct Row {
    int key = 0;
    // Position in the original list, unique per row, which reveals lost or doubled rows after
    // sorting.
    int serial = 0;
    int keyComparison(const Row& other) const { return key < other.key ? -1 : (key > other.key ? 1 : 0); }
    int keyComparisonWithOrder(const Row& other, bool ascending) const
    {
        // Answers as if always ascending; the sort itself applies the direction.
        (void)ascending;
        return keyComparison(other);
    }
};

TEST(ArraySortingTest, SortsBothWays)
{
    QStringList list = {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
    ArraySorting::sortUsingSelector(list, compareTexts, true);
    EXPECT_EQ(list, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ArraySorting::sortUsingSelector(list, compareTexts, false);
    EXPECT_EQ(list, QStringList({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));

    QStringList empty;
    ArraySorting::sortUsingSelector(empty, compareTexts, true);
    EXPECT_TRUE(empty.isEmpty());
    QStringList one = {QStringLiteral("x")};
    ArraySorting::sortUsingSelector(one, compareTexts, false);
    EXPECT_EQ(one, QStringList({QStringLiteral("x")}));
}

TEST(ArraySortingTest, SortsLargeListsWithDuplicatesThroughMembers)
{
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int size : {2, 3, 4, 12, 100, 1000, 3000}) {
        QList<Row> rows;
        // Keys fall in 0 to 49, so from 51 rows on duplicates are certain and the sort meets equal
        // elements.
        for (int i = 0; i < size; ++i)
            rows.append(Row{int(random() % 50), i});
        QList<Row> up = rows;
        ArraySorting::sortUsingSelector(up, &Row::keyComparison, true);
        // Looks at the keys alone, so the order of rows with equal keys is left open.
        EXPECT_TRUE(std::is_sorted(up.begin(), up.end(),
                                   [](const Row& a, const Row& b) { return a.key < b.key; }))
            << size;
        QList<Row> down = rows;
        // Were the direction left to the comparison, which ignores its flag, the rows would come
        // out ascending and the next check would fail.
        ArraySorting::sortUsingSelectorPassingSortOrder(down, &Row::keyComparisonWithOrder, false);
        EXPECT_TRUE(std::is_sorted(down.begin(), down.end(),
                                   [](const Row& a, const Row& b) { return a.key > b.key; }))
            << size;
        // Nothing lost or doubled.
        QList<int> serials;
        for (const Row& row : down)
            serials << row.serial;
        // Once sorted, the serials must run from 0 to size - 1; a lost or doubled row moves some
        // value away from its index.
        std::sort(serials.begin(), serials.end());
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(serials[i], i);
    }
}

TEST(ArraySortingTest, PassesTheSortOrder)
{
    QList<bool> seen;
    QList<int> list = {2, 1};
    ArraySorting::sortUsingSelectorPassingSortOrder(
        list,
        [&](int a, int b, bool ascending) {
            seen << ascending;
            return a < b ? -1 : (a > b ? 1 : 0);
        },
        true);
    EXPECT_EQ(list, QList<int>({1, 2}));
    // Must end the test on failure, because first() needs a non-empty list.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first());
}

TEST(NSCatMutableArrayTest, StackOnTheLastElement)
{
    QVariantList stack;
    NSCatMutableArray::push(stack, QVariant(1));
    NSCatMutableArray::push(stack, QVariant(QStringLiteral("two")));
    EXPECT_EQ(NSCatMutableArray::peek(stack), QVariant(QStringLiteral("two")));
    EXPECT_EQ(NSCatMutableArray::pop(stack), QVariant(QStringLiteral("two")));
    EXPECT_EQ(NSCatMutableArray::pop(stack), QVariant(1));
    EXPECT_TRUE(stack.isEmpty());

    // std::function gives both lambdas one type, so one loop can run them; they act on the stack
    // emptied above.
    for (const auto& call : {std::function<void()>([&] { NSCatMutableArray::pop(stack); }),
                             std::function<void()>([&] { NSCatMutableArray::peek(stack); })}) {
        try {
            call();
            // FAIL returns from the test instead of throwing, so the catch below does not swallow
            // it.
            FAIL() << "an empty stack must raise";
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), NSRangeException);
        }
    }
}

TEST(NSCatArrayTest, JoinsFileNames)
{
    // A path gives its last component, with a trailing slash ignored; a bare name stays as it is.
    EXPECT_EQ(NSCatArray::commaSeparatedFileNames(
                  {QStringLiteral("/Users/ann/a.txt"), QStringLiteral("b"), QStringLiteral("/Users/ann/Docs/")}),
              QStringLiteral("a.txt, b, Docs"));
    EXPECT_EQ(NSCatArray::commaSeparatedFileNames({}), QString());
}

TEST(NSCatDictionaryTest, KeysByFileName)
{
    QVariantMap table;
    NSCatMutableDictionary::setValue(table, QVariant(5), QStringLiteral("@x"));
    NSCatMutableDictionary::setValue(table, QVariant(6), QStringLiteral("a.b/c"));
    // The stored key can differ from the name: @x is kept as _@x, so lookups and removals by file
    // name must go through the helpers too.
    EXPECT_EQ(table.value(QStringLiteral("_@x")), QVariant(5));
    EXPECT_EQ(NSCatDictionary::valueForFileNameKey(table, QStringLiteral("@x")), QVariant(5));
    EXPECT_EQ(NSCatDictionary::valueForFileNameKey(table, QStringLiteral("a.b/c")), QVariant(6));
    EXPECT_FALSE(NSCatDictionary::valueForFileNameKey(table, QStringLiteral("none")).isValid());

    NSCatMutableDictionary::removeObjectForFileNameKey(table, QStringLiteral("@x"));
    NSCatMutableDictionary::setValue(table, QVariant(), QStringLiteral("a.b/c")); // nil removes
    EXPECT_TRUE(table.isEmpty());

    // The same helpers must also work on a QHash with plain int values.
    QHash<QString, int> counts;
    NSCatMutableDictionary::setValue(counts, 3, QStringLiteral("f"));
    EXPECT_EQ(NSCatDictionary::valueForFileNameKey(counts, QStringLiteral("f")), 3);
}

} // namespace
