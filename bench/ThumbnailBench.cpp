// The thumbnail library against the usual command-line tools, on generated 12-megapixel
// photographs (4000 x 3000 JPEG, smooth gradients with grain, so that they compress like one):
//   BM_ThumbnailLibrary   the library's thumbnail (within 64) and preview (within 640) of every
//                         picture, as the status item makes them: one decode at a reduced scale.
// Each tool runs as it does best, decoding each picture once at a reduced scale, as the
// library does:
//   BM_Vipsthumbnail      `vipsthumbnail` (libvips-tools) making the previews of all the
//                         pictures in one run (it decodes at a reduced scale by itself), then
//                         the thumbnails from the previews in a second run.
//   BM_ImageMagick        `convert -thumbnail` (imagemagick) making the preview and then the
//                         thumbnail, one run per picture, with the decoder's size hint
//                         (-define jpeg:size) of the preview's box: without it convert decodes
//                         every picture whole, which takes it about five times as long.
// Counters: seconds for all pictures (s), pictures_per_s, and peak_rss_MB: for the library the
// process's peak resident memory during the run (the peak reset first), for a tool the largest
// of its runs. Goal: the library within 1.5 x of vipsthumbnail and faster than convert.
// KAVRO_BENCH_PICTURES sets the count (50); KAVRO_BENCH_DIR keeps the pictures between runs.
#include "statusitem/exif/KRCGThumbnailFactory.h"

#include "bench/ProcessMeasures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr QSize kPictureSize(4000, 3000);

int pictureCount()
{
    const char* given = std::getenv("KAVRO_BENCH_PICTURES");
    return given ? std::max(1, std::atoi(given)) : 50;
}

// A photograph-like picture: soft colour gradients and a little grain.
QImage photograph(int seed)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    quint32 grain = quint32(seed) * 2654435761u + 1;
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            grain = grain * 1664525u + 1013904223u; // a linear congruential step
            const int noise = int(grain >> 28) - 8;
            const int red = std::clamp((x * 200) / width + seed * 7 % 50 + noise, 0, 255);
            const int green = std::clamp((y * 180) / height + 40 + noise, 0, 255);
            const int blue = std::clamp(((x + y) * 150) / (width + height) + 60 + noise, 0, 255);
            line[x] = qRgb(red, green, blue);
        }
    }
    return image;
}

class Pictures {
public:
    Pictures()
    {
        const char* kept = std::getenv("KAVRO_BENCH_DIR");
        if (kept) {
            m_folder = QString::fromLocal8Bit(kept) + QStringLiteral("/pictures");
        } else {
            m_temporary = std::make_unique<QTemporaryDir>();
            m_folder = m_temporary->filePath(QStringLiteral("pictures"));
        }
        QDir().mkpath(m_folder);
        for (int i = 0; i < pictureCount(); ++i) {
            const QString path = QStringLiteral("%1/photo%2.jpg").arg(m_folder).arg(i, 3, 10, QLatin1Char('0'));
            if (!QFile::exists(path)) {
                QImageWriter writer(path, "jpeg");
                writer.setQuality(90);
                writer.write(photograph(i));
            }
            m_paths << path;
        }
        m_output = (m_temporary ? m_temporary->path() : QString::fromLocal8Bit(kept)) + QStringLiteral("/out");
        QDir().mkpath(m_output);
    }
    const QStringList& paths() const { return m_paths; }
    QString output() const { return m_output; }

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_folder;
    QString m_output;
    QStringList m_paths;
};

Pictures& pictures()
{
    static Pictures made;
    return made;
}

// Runs a program to its end without a shell; its peak resident memory in kB, -1 on failure.
long runTool(const QString& program, const QStringList& arguments)
{
    QList<QByteArray> owned{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        owned << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void report(benchmark::State& state, double seconds, double peakMB)
{
    state.counters["s"] = seconds;
    state.counters["pictures_per_s"] = double(pictures().paths().size()) / seconds;
    state.counters["peak_rss_MB"] = peakMB;
}

void BM_ThumbnailLibrary(benchmark::State& state)
{
    const QStringList& paths = pictures().paths();
    for (auto _ : state) {
        resetPeakRss();
        const auto start = std::chrono::steady_clock::now();
        for (const QString& path : paths) {
            QByteArray small, large;
            QSizeF smallSize, largeSize;
            if (!KRCGThumbnailFactory::jpegsUsingCoreGraphics(path, &small, &smallSize, &large, &largeSize)) {
                state.SkipWithError("the library failed");
                return;
            }
            benchmark::DoNotOptimize(small.size() + large.size());
        }
        report(state, since(start), double(statusKB("VmHWM:")) / 1024.0);
    }
}

void BM_Vipsthumbnail(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (tool.isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The previews from the pictures, then the thumbnails from the previews.
        const QString previews = pictures().output() + QStringLiteral("/%s_640.jpg[Q=80]");
        const long previewPeak = runTool(tool, QStringList{QStringLiteral("-s"), QStringLiteral("640"),
                                                           QStringLiteral("-o"), previews}
                                                   + pictures().paths());
        QStringList made;
        for (const QString& path : pictures().paths())
            made << pictures().output() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral("_640.jpg");
        const long thumbnailPeak =
            previewPeak < 0 ? -1
                            : runTool(tool, QStringList{QStringLiteral("-s"), QStringLiteral("64"), QStringLiteral("-o"),
                                                        pictures().output() + QStringLiteral("/%s_64.jpg[Q=80]")}
                                                + made);
        if (thumbnailPeak < 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        const long peak = std::max(previewPeak, thumbnailPeak);
        report(state, since(start), double(peak) / 1024.0);
    }
}

void BM_ImageMagick(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (tool.isEmpty()) {
        state.SkipWithError("convert is not installed (imagemagick)");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long peak = 0;
        for (const QString& path : pictures().paths()) {
            const QString name = QFileInfo(path).completeBaseName();
            const long used = runTool(
                tool, {QStringLiteral("-define"), QStringLiteral("jpeg:size=640x640"), path, QStringLiteral("-thumbnail"),
                       QStringLiteral("640x640"), QStringLiteral("-quality"), QStringLiteral("80"), QStringLiteral("-write"),
                       pictures().output() + '/' + name + "_p.jpg", QStringLiteral("-thumbnail"), QStringLiteral("64x64"),
                       pictures().output() + '/' + name + "_t.jpg"});
            if (used < 0) {
                state.SkipWithError("convert failed");
                return;
            }
            peak = std::max(peak, used);
        }
        report(state, since(start), double(peak) / 1024.0);
    }
}

} // namespace

BENCHMARK(BM_ThumbnailLibrary)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImageMagick)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    benchmark::Initialize(&argc, argv);
    pictures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
