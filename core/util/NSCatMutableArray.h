#pragma once

#include "core/util/KRException.h"

#include <QList>

// A stack on a list; its top is the last element.
class NSCatMutableArray {
public:
    template <typename T>
    static void push(QList<T>& self, const T& object)
    {
        self.append(object);
    }

    // Removes and answers the top; NSRangeException on an empty stack.
    template <typename T>
    static T pop(QList<T>& self)
    {
        checkNotEmpty(self.isEmpty());
        return self.takeLast();
    }

    // The top without removing it; NSRangeException on an empty stack.
    template <typename T>
    static T peek(const QList<T>& self)
    {
        checkNotEmpty(self.isEmpty());
        return self.last();
    }

private:
    static void checkNotEmpty(bool empty)
    {
        if (empty)
            throw KRException(NSRangeException, QStringLiteral("the stack is empty"));
    }
};
