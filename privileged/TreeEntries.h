#pragma once

#include "privileged/RootCommand.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <sys/types.h>

// What a recursive permission or owner change finds before it runs, so that its undo puts
// back each entry's own mode or owner rather than the top's.
namespace TreeEntries {

struct Entry {
    QByteArray path;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The path (following a symbolic link when followTop) and, when recursive, every entry
// below it; links below the top are listed as links and not followed. Entries that cannot
// be read are left out; an unreadable top gives an empty list.
QList<Entry> list(const QByteArray& top, bool recursive, bool followTop);

// One run of the tool per value, each with "--" and the value's paths; runs are split so
// that no request grows too large.
QList<RootCommand::ToolRun> groupedRuns(const QString& tool, const QList<QByteArray>& options,
                                        const QMap<QByteArray, QList<QByteArray>>& pathsByValue);

}
