#pragma once

#include <QList>

#include <functional>
#include <utility>

// The in-place Shell sort of the client's lists. The comparison is called on the later
// element with the earlier one as argument (a member function pointer or any callable)
// and answers -1, 0 or 1. Equal elements do not necessarily keep their order.
class ArraySorting {
public:
    template <typename T, typename Compare>
    static void sortUsingSelector(QList<T>& self, Compare compare, bool ascending)
    {
        shellSort(self, ascending, [&](const T& later, const T& earlier) {
            return int(std::invoke(compare, later, earlier));
        });
    }

    // The same; the comparison takes the sort direction as a third argument.
    template <typename T, typename Compare>
    static void sortUsingSelectorPassingSortOrder(QList<T>& self, Compare compare, bool ascending)
    {
        shellSort(self, ascending, [&](const T& later, const T& earlier) {
            return int(std::invoke(compare, later, earlier, ascending));
        });
    }

private:
    template <typename T, typename Compare>
    static void shellSort(QList<T>& self, bool ascending, Compare compare)
    {
        const qsizetype count = self.size();
        const int swapWhen = ascending ? -1 : 1;
        for (quint32 gap = 4294967295u; gap > 2;) {
            gap /= 3;
            const qsizetype h = gap;
            for (qsizetype i = h; i < count; ++i) {
                for (qsizetype j = i - h; compare(self[j + h], self[j]) == swapWhen; j -= h) {
                    self.swapItemsAt(j, j + h);
                    if (j < h)
                        break;
                }
            }
        }
    }
};
