#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

// Whether the file system at the path records creation dates, asked of the kernel alone, so
// that a test skips for what the machine lacks and never for what the product answers.
inline bool fileSystemKeepsCreationDates(const QString& path)
{
    struct statx info {};
    return ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) == 0
           && (info.stx_mask & STATX_BTIME) && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0);
}
