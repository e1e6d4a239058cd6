#pragma once

// The trees the scan benchmarks walk, made once, and the phases they run in children of
// their own so that each phase's peak memory and CPU time are its own.

#include "bench/ProcessMeasures.h"

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kFilesPerFolder = 20;

std::string benchDir()
{
    static std::string dir = [] {
        if (const char* given = std::getenv("KAVRO_BENCH_DIR"))
            return std::string(given);
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/scanbench.XXXXXX";
        return std::string(::mkdtemp(pattern.data()));
    }();
    return dir;
}

// What the names of a tree are made of.
enum class TreeNames {
    // Short ASCII names, no extended attributes: the scan's fast paths.
    Plain,
    // Names with accented letters (a quarter of them decomposed, as copies from a Mac
    // come), Greek and Japanese, and a tenth of the files with extended attributes (Finder
    // information and a comment), as a user's folders hold them.
    Varied,
};

inline std::string variedName(const char* stem, int number, const char* extension)
{
    // Composed and decomposed "é", Greek, Japanese.
    static const char* const words[] = {"Caf\xc3\xa9 cr\xc3\xa8me", "Cafe\xcc\x81 cre\xcc\x80me",
                                        "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", "\xe5\x86\x99\xe7\x9c\x9f"};
    return std::string(stem) + " " + words[number % 4] + " " + std::to_string(number) + extension;
}

inline std::string treeFor(int files, TreeNames names = TreeNames::Plain)
{
    const bool varied = names == TreeNames::Varied;
    const std::string root = benchDir() + "/tree" + std::to_string(files) + (varied ? "-varied" : "");
    const std::string done = root + ".done";
    if (::access(done.c_str(), F_OK) == 0)
        return root;
    QDir().mkpath(QString::fromStdString(root));
    const int folders = files / kFilesPerFolder;
    // Two levels, as real trees have: 50 folders per parent.
    for (int f = 0; f < folders; ++f) {
        const std::string folder = varied ? root + "/" + variedName("Dossier", f / 50, "") + "/" + variedName("Album", f, "")
                                          : root + "/p" + std::to_string(f / 50) + "/f" + std::to_string(f);
        QDir().mkpath(QString::fromUtf8(folder.c_str()));
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const int number = f * kFilesPerFolder + i;
            const std::string file = varied ? folder + "/" + variedName("Note", number, ".txt")
                                            : folder + "/file" + std::to_string(i) + ".txt";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                continue;
            (void)!::write(fd, "content", 7);
            if (varied && number % 10 == 0) {
                static const char finderInfo[32] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't'};
                static const char comment[] = "kept for the bench";
                ::fsetxattr(fd, "user.com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0);
                ::fsetxattr(fd, "user.xdg.comment", comment, sizeof comment - 1, 0);
            }
            ::close(fd);
        }
    }
    ::close(::open(done.c_str(), O_WRONLY | O_CREAT, 0644));
    return root;
}

struct PhaseResult {
    double seconds = -1;
    double peakMegabytes = -1;
    double cpuSeconds = -1;
    // The CPU time of the phase's own work, when it measured it (gPhaseCpuSeconds).
    double phaseCpuSeconds = -1;
};

// Set by a phase, in its child, to the CPU time of its own work: the process's CPU time
// less what comes before and after it (opening a database the daemon keeps open).
inline double gPhaseCpuSeconds = -1;

// Runs the phase in a child; answers its seconds and the child's peak RSS and CPU time.
PhaseResult inChild(const std::function<double()>& phase)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double measured[2] = {phase(), gPhaseCpuSeconds};
        (void)!::write(fds[1], measured, sizeof measured);
        ::_exit(0);
    }
    ::close(fds[1]);
    double measured[2] = {-1, -1};
    (void)!::read(fds[0], measured, sizeof measured);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {measured[0], double(usage.ru_maxrss) / 1024.0, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
            measured[1]};
}

// `find -printf` of the tree with that format, to /dev/null, in a process of its own: its
// wall time, peak memory and CPU time (-1 seconds when it failed).
inline PhaseResult findPrintf(const std::string& root, const char* format)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("find", "find", root.c_str(), "-printf", format, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? since(start) : -1;
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds, double(usage.ru_maxrss) / 1024.0, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

}
