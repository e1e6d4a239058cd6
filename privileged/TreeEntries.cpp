/*
 * Takes a snapshot of the modes and owners in a file tree, and packs paths grouped by a value into
 * tool runs of limited size. The two halves share no state: the caller turns the entries from list
 * into the map that groupedRuns takes.
 */
#include "privileged/TreeEntries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace TreeEntries {

namespace {

constexpr qsizetype kMaxRunBytes = 256 * 1024;
constexpr qsizetype kMaxRunPaths = 2000;

void listBelow(const QByteArray& folder, QList<Entry>* entries)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> folders;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        const QByteArray path = (folder.endsWith('/') ? folder : folder + '/') + item->d_name;
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is not descended into and cannot
        // cause a loop.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        entries->append({path, st.st_mode, st.st_uid, st.st_gid});
        if (S_ISDIR(st.st_mode))
            folders.append(path);
    }
    ::closedir(dir);
    // Subfolders wait until the directory is closed, so deep trees do not hold one open descriptor
    // per level.
    for (const QByteArray& path : folders)
        listBelow(path, entries);
}

}

QList<Entry> list(const QByteArray& top, bool recursive, bool followTop)
{
    QList<Entry> entries;
    struct stat st {};
    if ((followTop ? ::stat(top.constData(), &st) : ::lstat(top.constData(), &st)) != 0)
        return entries;
    entries.append({top, st.st_mode, st.st_uid, st.st_gid});
    if (recursive && S_ISDIR(st.st_mode))
        listBelow(top, &entries);
    return entries;
}

QList<RootCommand::ToolRun> groupedRuns(const QString& tool, const QList<QByteArray>& options,
                                        const QMap<QByteArray, QList<QByteArray>>& pathsByValue)
{
    QList<RootCommand::ToolRun> runs;
    for (auto it = pathsByValue.cbegin(); it != pathsByValue.cend(); ++it) {
        RootCommand::ToolRun run;
        qsizetype bytes = 0;
        QList<QByteArray> paths = it.value();
        // Within one value, sorting puts a folder ahead of the entries below it.
        std::sort(paths.begin(), paths.end());
        for (const QByteArray& path : paths) {
            if (run.arguments.isEmpty())
                run = {tool, options + QList<QByteArray>{it.key(), "--"}};
            run.arguments.append(path);
            bytes += path.size() + 4;
            // Subtracting the options, the value and "--" leaves the number of paths. 4500 short
            // paths give runs of 2000, 2000 and 500.
            if (bytes >= kMaxRunBytes || run.arguments.size() - options.size() - 2 >= kMaxRunPaths) {
                runs.append(run);
                run = {};
                bytes = 0;
            }
        }
        if (!run.arguments.isEmpty())
            runs.append(run);
    }
    return runs;
}

}
