#pragma once

#include <QString>

// Per-file tables keyed by "_" followed by the file name or path, so that names holding
// dots or starting with "@" are never read as key paths.
class NSCatDictionary {
public:
    static QString fileNameKey(const QString& fileName) { return QLatin1Char('_') + fileName; }

    // The value under the file's key; a default value when there is none.
    template <typename Map>
    static auto valueForFileNameKey(const Map& self, const QString& fileName)
    {
        return self.value(fileNameKey(fileName));
    }
};
