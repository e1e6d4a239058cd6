#pragma once

#include "core/records/VersionInfo.h"

#include <QList>
#include <QString>

// Whether what lies at a backed-up file's place on this computer is one of its versions, so
// that putting another version there loses nothing. A version's time is the file's content
// modification time, to the second, in local time; its size is in kilobytes, rounded one way
// or the other. A deletion is no content.
class KRBackedUpContent {
public:
    // True when nothing is at the path, or when a plain file is there whose modification
    // time and size are a version's. A link, a folder or a file that cannot be read is not.
    static bool isBackedUp(const QString& path, const QList<VersionInfo>& versions);
};
