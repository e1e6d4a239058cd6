// The status item with the real daemons and the storing appliance simulator: backing up a
// folder of pictures makes the service ask the console user's status item for images, and the
// appliance receives a thumbnail and a preview of each readable picture.
#include "statusitem/testing/KRTestPictures.h"
#include "testing/endtoend/BackupRigFixture.h"

#include "core/util/KRLoggerCfg.h"
#include "platform/PropertyList.h"
#include "testing/ChildProcess.h"
#include "testing/ProcessMemory.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A tagged XML-RPC value of the simulator's record ("dict", {...}) as plain JSON.
QJsonValue untagged(const QJsonValue& tagged)
{
    const QJsonArray pair = tagged.toArray();
    const QString kind = pair.at(0).toString();
    if (kind == "dict") {
        QJsonObject object;
        const QJsonObject members = pair.at(1).toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            object.insert(it.key(), untagged(it.value()));
        return object;
    }
    if (kind == "list") {
        QJsonArray array;
        for (const QJsonValue& item : pair.at(1).toArray())
            array.append(untagged(item));
        return array;
    }
    return pair.at(1);
}

struct Sent {
    QSize thumbnail;
    QSize preview;
    int count = 0;
};

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class StatusItemImages : public BackupRigFixture {
protected:
    // Every setMetadata call so far, by relative path.
    QMap<QString, Sent> sentImages()
    {
        QMap<QString, Sent> sent;
        for (const QJsonObject& request : rig.simulator().requests()) {
            if (request.value("method").toString() != "client.setMetadata")
                continue;
            const QJsonObject metadata = untagged(request.value("params")).toArray().at(0).toObject();
            const QJsonObject info = metadata.value("info").toObject();
            const QSize size(info.value("width").toInt(), info.value("height").toInt());
            Sent& entry = sent[metadata.value("relpath").toString()];
            ++entry.count;
            if (metadata.value("metadataType").toInt() == 1)
                entry.thumbnail = size;
            else if (metadata.value("metadataType").toInt() == 2)
                entry.preview = size;
        }
        return sent;
    }
};

} // namespace

TEST_F(StatusItemImages, BackedUpPicturesGetThumbnailsAndPreviews)
{
    // The status item logs what it makes (info) to the user's logging folder.
    const QString logFolder = KRLoggerCfg::loggingFolderFor(QStringLiteral("KavroStatusItem"));
    ASSERT_TRUE(QDir().mkpath(logFolder));
    ASSERT_TRUE(PropertyList::writeFile(logFolder + "/KavroStatusItemLogLevel.plist",
                                        QVariantMap{{kDate, QDateTime::currentDateTimeUtc()}, {kLogLevel, 20}}, 0644));
    ChildProcess statusItem;
    ChildProcess::Options options;
    options.environment.insert("QT_QPA_PLATFORM", "offscreen");
    options.output = ChildProcess::Stream::Discard;
    options.killedWithTheTest = true;
    ASSERT_TRUE(statusItem.start(QStringLiteral(KAVRO_BINARY_DIR "/statusitem/KavroStatusItem"), {}, options));
    const QString log = logFolder + "/KavroStatusItem.log";
    // The service tells the console user's item that the session runs.
    ASSERT_TRUE(waitFor([&] { return readAll(log).contains("Image Maker is started...."); }, 30000))
        << readAll(log).toStdString();

    QTemporaryDir workspace;
    const QString source = workspace.filePath("Pictures");
    ASSERT_TRUE(QDir().mkpath(source));
    const struct {
        const char* name;
        const char* format;
        QSize size;
        int orientation;
        QSize preview, thumbnail;
    } pictures[] = {
        {"portrait.jpg", "jpeg", {3000, 4000}, 0, {360, 480}, {48, 64}},
        {"turned6.jpg", "jpeg", {3000, 2000}, 6, {426, 640}, {42, 64}},
        {"turned3.jpg", "jpeg", {3000, 2000}, 3, {640, 426}, {64, 42}},
        {"turned8.tiff", "tiff", {3000, 2000}, 8, {426, 640}, {42, 64}},
        // The library bounds the longer side only.
        {"square.jpg", "jpeg", {2000, 2000}, 0, {640, 640}, {64, 64}},
        {"wide.png", "png", {1000, 500}, 0, {640, 320}, {64, 32}},
        {"small.png", "png", {40, 30}, 0, {40, 30}, {40, 30}},
    };
    for (const auto& p : pictures)
        ASSERT_TRUE(KRTestPictures::write(source + '/' + p.name, p.size, p.format, p.orientation)) << p.name;
    // An unreadable picture, and progressive JPEGs of a few hundred bytes whose decoder would
    // hold every coefficient of the pixels they claim: 30,000 a side, 1.8 GB; 8,192 a side in
    // 4:4:4 colour, within the pixel bound, 400 MB. A TIFF of some 200 KB with 128 samples a
    // pixel in one strip, whose decoder would read the strip whole: 192 MB.
    const struct {
        const char* name;
        QByteArray bytes;
    } failing[] = {
        {"broken.jpg", "\xFF\xD8\xFF\xE0 not a picture at all"},
        {"bomb.jpg", KRTestPictures::claimingSize("jpeg-progressive", {30000, 30000})},
        {"bomb-444.jpg", KRTestPictures::claimingSize("jpeg-progressive-444", {8192, 8192})},
        {"bomb-samples.tiff", KRTestPictures::tiffWithExtraSamples({1500, 1000}, 125)},
    };
    for (const auto& f : failing) {
        ASSERT_FALSE(f.bytes.isEmpty()) << f.name;
        QFile file(source + '/' + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(f.bytes), f.bytes.size());
    }

    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    const int expectedCount = int(std::size(pictures));
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            const QMap<QString, Sent> sent = sentImages();
            return sent.size() >= expectedCount
                && std::all_of(sent.begin(), sent.end(), [](const Sent& s) { return s.count >= 2; });
        },
        testBudget(120000)))
        << "sent for " << QStringList(sentImages().keys()).join(", ").toStdString() << "\n"
        << readAll(log).toStdString();

    const QMap<QString, Sent> sent = sentImages();
    EXPECT_EQ(sent.size(), expectedCount);
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const Sent s = sent.value(QString::fromLatin1(p.name));
        EXPECT_EQ(s.count, 2);
        EXPECT_EQ(s.preview, p.preview);
        EXPECT_EQ(s.thumbnail, p.thumbnail);
    }
    // The failing pictures are reported as failed and nothing is sent for them.
    for (const auto& f : failing) {
        EXPECT_FALSE(sent.contains(f.name));
        EXPECT_TRUE(readAll(log).contains(
            QStringLiteral("Failed thumbnail&preview generation for file %1 using CoreGraphics, QuickTime and NSFoundation")
                .arg(source + '/' + f.name)))
            << readAll(log).toStdString();
    }
    // The picture bomb cost the status item nothing near its claim.
    if constexpr (kPeakMemoryIsMeasurable) {
        const qint64 peak = peakMemoryKiB(statusItem.pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 100 * 1024);
    }
    statusItem.terminate();
}
