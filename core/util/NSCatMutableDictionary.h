#pragma once

#include "core/util/NSCatDictionary.h"

#include <QVariant>

#include <type_traits>

// Stores and removes values of per-file tables under the key "_" + file name.
class NSCatMutableDictionary {
public:
    // A null QVariant removes the entry, as storing nil does.
    template <typename Map, typename Value>
    static void setValue(Map& self, const Value& value, const QString& fileName)
    {
        if constexpr (std::is_same_v<Value, QVariant>) {
            if (value.isNull()) {
                self.remove(NSCatDictionary::fileNameKey(fileName));
                return;
            }
        }
        self.insert(NSCatDictionary::fileNameKey(fileName), value);
    }

    template <typename Map>
    static void removeObjectForFileNameKey(Map& self, const QString& fileName)
    {
        self.remove(NSCatDictionary::fileNameKey(fileName));
    }
};
