#pragma once

#include <QString>
#include <QStringList>

// Helpers on lists of paths.
class NSCatArray {
public:
    // The last components of the paths joined with ", ".
    static QString commaSeparatedFileNames(const QStringList& self);
};
