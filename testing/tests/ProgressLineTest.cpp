// The demo's progress: rewritten in place on a terminal, plain lines elsewhere.
#include "testing/ProgressLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What a progress line writes into a memory stream.
QByteArray written(bool inPlace)
{
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream sets the buffer and its size only when the stream is flushed or closed, and
    // the caller owns the buffer and must free it.
    FILE* stream = open_memstream(&buffer, &size);
    {
        // The inner scope destroys the progress line while the stream is still open. With inPlace
        // the last step's "\n" in the expected text comes from that end, as nothing calls finish()
        // here.
        ProgressLine progress(stream, inPlace);
        progress.show(QStringLiteral("Backup: 10 of 20 files"));
        progress.show(QStringLiteral("Backup: 20 of 20 files"));
        progress.say(QStringLiteral("Backup complete."));
        progress.show(QStringLiteral("Restore: 5 of 20 files"));
    }
    std::fclose(stream);
    const QByteArray result(buffer, qsizetype(size));
    std::free(buffer);
    return result;
}

} // namespace

TEST(ProgressLineTest, OnATerminalEachStepReplacesTheLastOneElsewhereEachHasItsLine)
{
    EXPECT_EQ(written(true), QByteArray("\rBackup: 10 of 20 files\033[K\rBackup: 20 of 20 files\033[K\n"
                                        "Backup complete.\n"
                                        "\rRestore: 5 of 20 files\033[K\n"));
    EXPECT_EQ(written(false), QByteArray("Backup: 10 of 20 files\nBackup: 20 of 20 files\nBackup complete.\n"
                                         "Restore: 5 of 20 files\n"));
}

TEST(ProgressLineTest, OnlyATerminalIsWrittenInPlace)
{
    const auto inPlace = [](int descriptor) {
        // fdopen takes over the descriptor, so fclose closes it too. The test below therefore
        // closes only the other end itself.
        FILE* stream = fdopen(descriptor, "w");
        ProgressLine progress(stream);
        progress.show(QStringLiteral("step"));
        progress.finish();
        std::fclose(stream);
    };
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    inPlace(pipeEnds[1]);
    char text[64] = {};
    // The write end is closed by now, but the pipe keeps its five bytes, "step" and the newline.
    // Reading one byte less than the zeroed array holds keeps the text terminated for the next
    // check.
    EXPECT_EQ(read(pipeEnds[0], text, sizeof text - 1), 5);
    EXPECT_STREQ(text, "step\n");
    close(pipeEnds[0]);

    // What is written to the terminal side of the pair can be read from this master side. O_NOCTTY
    // keeps the terminal from becoming the test process's controlling one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    inPlace(terminal);
    char echoed[64] = {};
    const ssize_t n = read(master, echoed, sizeof echoed - 1);
    ASSERT_GT(n, 0);
    // The terminal turns the final newline into its own line end; the step comes as written.
    EXPECT_EQ(QByteArray(echoed, n).left(8), QByteArray("\rstep\033[K"));
    close(master);
}
