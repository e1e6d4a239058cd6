#pragma once

#include <QString>

// The report's archive: one zip member named after the text file, written beside it
// under a temporary name and renamed into place whole, then made read-only (0444).
class ReportArchive {
public:
    // Replaces an earlier archive at archivePath. False with the reason when no whole
    // archive could be made (the text file stays then).
    static bool create(const QString& textPath, const QString& archivePath, QString* error);
};
