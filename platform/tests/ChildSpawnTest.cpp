// Starting a child: its descriptors as asked, its signals at their defaults whatever the
// parent ignores or blocks, and a program that cannot start reported with its error.
#include <gtest/gtest.h>

#include "platform/ChildSpawn.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Runs argv with its output on a pipe; answers what it wrote and its wait status.
std::string outputOf(std::initializer_list<const char*> words, int* status,
                     ChildSpawn::Lookup lookup = ChildSpawn::Lookup::ExactPath)
{
    int output[2];
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    std::vector<char*> argv;
    for (const char* word : words)
        argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {path, nullptr};
    pid_t pid = -1;
    const int error = ChildSpawn::start(&pid, argv.data(), environment,
                                        {{0, ChildSpawn::kNull}, {1, output[1]}, {2, ChildSpawn::kNull}}, lookup);
    ::close(output[1]);
    EXPECT_EQ(error, 0);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    ::close(output[0]);
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

}

TEST(ChildSpawn, TheChildGetsItsDescriptorsAndDefaultSignalsWhateverTheParentMasks)
{
    sigset_t toBlock;
    sigemptyset(&toBlock);
    sigaddset(&toBlock, SIGTERM);
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &toBlock, &before), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);

    int status = 0;
    // Input is /dev/null (empty) and standard error is dropped: only the masks are printed.
    const std::string text = outputOf(
        {"/bin/sh", "-c", "cat; echo hidden >&2; sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/self/status"}, &status);

    ::sigaction(SIGUSR1, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::size_t end = text.find('\n');
    ASSERT_NE(end, std::string::npos) << text;
    const unsigned long long blocked = std::stoull(text.substr(0, end), nullptr, 16);
    const unsigned long long ignored = std::stoull(text.substr(end + 1), nullptr, 16);
    // Signal n is bit n - 1; signals 32 and up belong to the C library.
    EXPECT_EQ(blocked & 0x7fffffffULL, 0U) << text;
    EXPECT_EQ(ignored & 0x7fffffffULL, 0U) << text;
}

TEST(ChildSpawn, OnlyTheSearchingLookupFindsAProgramOnThePath)
{
    int status = 0;
    EXPECT_EQ(outputOf({"echo", "found"}, &status, ChildSpawn::Lookup::SearchPath), "found\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    char* argv[] = {const_cast<char*>("echo"), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = -1;
    EXPECT_EQ(ChildSpawn::start(&pid, argv, environment), ENOENT);
    char missing[] = "/nonexistent/program";
    char* missingArgv[] = {missing, nullptr};
    EXPECT_EQ(ChildSpawn::start(&pid, missingArgv, environment, {}, ChildSpawn::Lookup::SearchPath), ENOENT);
}
