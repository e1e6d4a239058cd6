// Two threads on one Qt value, the way the first argument names, for the test of the thread
// sanitizer's suppressions: "copied-string" (one thread assigns a QString while the other copies
// it) and "hash-read-while-written" (one inserts into a QHash while the other looks up) race;
// "locked-string" does what "copied-string" does under a mutex and does not.
#include <QHash>
#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kRounds = 2000;

void runTogether(const std::function<void()>& first, const std::function<void()>& second)
{
    std::thread one(first);
    std::thread two(second);
    one.join();
    two.join();
}

qsizetype copyAStringBeingAssigned(std::mutex* lock)
{
    QString shared = QStringLiteral("start");
    qsizetype seen = 0;
    const auto guard = [lock] { return lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>(); };
    runTogether(
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                const auto held = guard();
                shared = QString::number(i);
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                const auto held = guard();
                const QString copy = shared;
                seen += copy.size();
            }
        });
    return seen;
}

qsizetype readAHashBeingWritten()
{
    QHash<int, int> shared;
    qsizetype seen = 0;
    runTogether(
        [&] {
            for (int i = 0; i < kRounds; ++i)
                shared.insert(i, i);
        },
        [&] {
            for (int i = 0; i < kRounds; ++i)
                seen += shared.value(i, 0);
        });
    return seen;
}

}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    std::mutex lock;
    qsizetype seen = 0;
    if (mode == "copied-string")
        seen = copyAStringBeingAssigned(nullptr);
    else if (mode == "locked-string")
        seen = copyAStringBeingAssigned(&lock);
    else if (mode == "hash-read-while-written")
        seen = readAHashBeingWritten();
    else {
        std::fprintf(stderr, "usage: thread-race-probe copied-string|locked-string|hash-read-while-written\n");
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(seen));
    return 0;
}
