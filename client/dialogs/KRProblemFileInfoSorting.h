#pragma once

#include "core/records/KRProblemFileInfo.h"

#include <QString>

// What the problem-files window shows of a problem file and how it orders them. The
// comparisons answer -1, 0 or 1; a missing value sorts before any other.
class KRProblemFileInfoSorting {
public:
    using Comparison = int (*)(const KRProblemFileInfo& self, const KRProblemFileInfo& other);

    // The backup-failed description, else the text of the problem's kind.
    static QString getProblemDescription(const KRProblemFileInfo& self);
    // Type 8 (no read permission on a folder) is a folder; every other a file.
    static bool isFolder(const KRProblemFileInfo& self);

    // File names in Finder order.
    static int nameComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other);
    // Whole paths, as plain text.
    static int pathComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other);
    // Descriptions, as plain text.
    static int problemComparison(const KRProblemFileInfo& self, const KRProblemFileInfo& other);
    // The comparison named "<identifier>Comparison:"; null for another name.
    static Comparison comparisonForColumn(const QString& identifier);
};
