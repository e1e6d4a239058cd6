/*
 * Checks the records that order file transfers, deletions, thumbnails and metadata, and the task
 * record that describes progress. Full samples go through expectRecordPattern first; later tests
 * feed sparse, misspelled or wrongly typed input and look at what is dropped, defaulted or
 * refused. FilePutInfo is the nested case: it holds an optional version record that is read from a
 * dictionary, written back as one and coded as an object of its own. TaskInfo has no id or action
 * and is taken through its round trips by hand.
 */
#include "RecordChecks.h"

#include "core/records/FileConfirmInfo.h"
#include "core/records/FileDeleteInfo.h"
#include "core/records/FileGetInfo.h"
#include "core/records/FilePutInfo.h"
#include "core/records/FileThumbnailInfo.h"
#include "core/records/ImageInfo.h"
#include "core/records/MetadataInfo.h"
#include "core/records/TaskInfo.h"

namespace {

// A version writes its numbers and flags even when they weren't given, so the sample must name
// them all or it would not compare equal after a round trip. "isMostRecent" has to be false,
// because reading a dictionary ignores it. The unnamed namespace keeps this constant apart from
// others of the same name in the test program.
const QVariantMap kVersion{{"id", "V1"},           {"action", 0},     {"attributes", 0}, {"posixAttributes", 0x81A4},
                           {"changeType", 2},      {"isMostRecent", false}, {"name", "a.txt"}, {"size", 12},
                           {"transaction", "T1"}, {"isMacArchive", false}};

}

TEST(FileOrderRecords, RecordPattern)
{
    {
        SCOPED_TRACE("FileGetInfo");
        // None of the four texts is in the last list: a get order without them writes only its
        // action.
        expectRecordPattern<FileGetInfo>({{"id", "G1"}, {"action", 0}, {"subscriptionId", "SU1"}, {"relPath", "a/b.txt"},
                                          {"liaisonUrl", "http://10.0.0.1/u/1"}, {"transaction", "T1"}},
                                         {"id", "action:i", "subscriptionId", "relPath", "liaisonUrl", "transaction"},
                                         {"action"});
    }
    {
        SCOPED_TRACE("FilePutInfo");
        // The sample is a save-as order, with the marker in "relPath" and the real target in the
        // two "saveAs" fields. The nested version takes a single place in the coded order.
        expectRecordPattern<FilePutInfo>(
            {{"id", "P1"}, {"action", 0}, {"subscriptionId", "SU1"}, {"relPath", FilePutInfo::kSaveAsMarker},
             {"liaisonUrl", "http://10.0.0.1/d/1"}, {"fileAttributes", kVersion}, {"saveAsRelpath", "c/d.txt"},
             {"saveAsShareId", "SH2"}},
            {"id", "action:i", "subscriptionId", "relPath", "liaisonUrl", "fileAttributes", "saveAsRelpath",
             "saveAsShareId"},
            {"action"});
    }
    {
        SCOPED_TRACE("FileDeleteInfo");
        // The timestamp is coded as an object, not as ":i", so an order without one can be told
        // from an order with time 0.
        expectRecordPattern<FileDeleteInfo>(
            {{"id", "D1"}, {"action", 3}, {"subscriptionId", "SU1"}, {"relPath", "a.txt"}, {"timestamp", 1234567890},
             {"confirmationCookie", QVariantMap{{"k", "v"}, {"n", 1}}}},
            {"id", "action:i", "subscriptionId", "relPath", "timestamp", "confirmationCookie"}, {"action"});
    }
    {
        SCOPED_TRACE("ImageInfo");
        // Height and width are objects here and may be unset. In FileThumbnailInfo below they are
        // plain integers, so a missing size there reads as 0; the two layouts can't be swapped.
        expectRecordPattern<ImageInfo>({{"id", "G"}, {"action", 0}, {"format", "jpg"}, {"height", 120}, {"width", 160},
                                        {"imageData", "/9j/4AAQ"}},
                                       {"id", "action:i", "format", "height", "width", "imageData"}, {"action"});
    }
    {
        SCOPED_TRACE("MetadataInfo");
        expectRecordPattern<MetadataInfo>(
            {{"id", "G"}, {"action", 0}, {"info", QVariantMap{{"dummy", "dummy"}}}, {"metadataType", 3},
             {"shareID", "SH1"}, {"relpath", "a.txt"}, {"liaisonUrl", "http://10.0.0.1/m"}, {"transaction", "T1"}},
            {"id", "action:i", "info", "metadataType", "shareID", "relpath", "liaisonUrl", "transaction"}, {"action"});
    }
    {
        SCOPED_TRACE("FileThumbnailInfo");
        expectRecordPattern<FileThumbnailInfo>({{"id", "T"}, {"action", 0}, {"format", "jpg"}, {"imageData", "abc"},
                                                {"relpath", "a.jpg"}, {"height", 10}, {"width", 20}},
                                               {"id", "action:i", "format", "imageData", "relpath", "height:i", "width:i"},
                                               {"action", "height", "width"});
    }
    {
        SCOPED_TRACE("FileConfirmInfo");
        // "changeType" is coded as an object here, while FileChangeInfo codes it as a 32-bit
        // integer.
        expectRecordPattern<FileConfirmInfo>({{"id", "C"}, {"action", 0}, {"changeType", 1}, {"monitorId", "M1"},
                                              {"relpath", "a.txt"}, {"reportedTimestamp", 1234567890}},
                                             {"id", "action:i", "changeType", "monitorId", "relpath", "reportedTimestamp"},
                                             {"action"});
    }
}

TEST(FileOrderRecords, SaveAsOrdersAndTheirVersion)
{
    // Only the exact marker makes a save-as order. Its lower-case form is an ordinary path, and so
    // is a missing path, which must not be taken for the marker.
    const struct {
        QVariant relpath;
        bool saveAs;
    } cases[] = {{FilePutInfo::kSaveAsMarker, true}, {FilePutInfo::kSaveAsMarker.toLower(), false}, {QVariant(), false},
                 {"a.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FilePutInfo::filePutInfoWithDictionary({{"relPath", c.relpath}}).isSaveAs(), c.saveAs)
            << c.relpath.toString().toStdString();

    // A "fileAttributes" value that isn't a dictionary gives no version at all, and the key is
    // then left out on writing instead of passing "junk" on.
    const FilePutInfo bare = FilePutInfo::filePutInfoWithDictionary({{"relPath", "a"}, {"fileAttributes", "junk"}});
    EXPECT_FALSE(bare.versionInfo().has_value());
    EXPECT_FALSE(bare.hashtable().contains("fileAttributes"));

    // A version read from a sparse dictionary gives back all its integer and flag keys.
    const FilePutInfo put = FilePutInfo::filePutInfoWithDictionary({{"fileAttributes", QVariantMap{{"name", "x"}}}});
    ASSERT_TRUE(put.versionInfo().has_value());
    // Only "name" was given. The other seven keys are defaults, and "id" is absent because an
    // unset text isn't written.
    EXPECT_EQ(keysOf(put.hashtable().value("fileAttributes").toMap()),
              "action,attributes,changeType,isMacArchive,isMostRecent,name,posixAttributes,size");
    // The version's own description is placed straight after "fileAttributes = ", so its first
    // line shares that line and the rest follow without indentation.
    EXPECT_TRUE(put.description().contains("fileAttributes = id = <nil>\naction = None\nattributes = 0\n"));

    // A coded put order whose version is of another class is refused.
    SequentialEncoder encoder;
    // The fields are coded by hand in the order initWithCoder reads them: id, action,
    // subscription, path, URL, version and the two save-as fields.
    encoder.encodeObject(QVariant()); // identifier
    encoder.encodeInt32(0);           // action
    for (const char* text : {"SU1", "a", "u"})
        encoder.encodeObject(QString::fromLatin1(text));
    encoder.encodeObject(codableVariant(put)); // in the place of the version
    // These fill the two save-as places. Without them the data would be too short, and
    // ArchiveError could come from the missing end instead of the wrong class.
    encoder.encodeObject(QVariant());
    encoder.encodeObject(QVariant());
    SequentialDecoder decoder(encoder.data());
    FilePutInfo target;
    EXPECT_THROW(target.initWithCoder(decoder), ArchiveError);
}

TEST(FileOrderRecords, MetadataAndImages)
{
    // "shareID" and "relpath" for metadata, unlike the other records.
    const MetadataInfo metadata = MetadataInfo::metadataInfoWithDictionary({{"shareId", "SH1"}, {"relPath", "a"}});
    // Keys must match in case. A misspelled one raises no error and just leaves its field null.
    EXPECT_TRUE(metadata.getShareId().isNull());
    EXPECT_TRUE(metadata.getRelpath().isNull());

    ImageInfo image;
    image.setFormat("jpg");
    image.setHeight(120);
    // The description gives the length of the image data, 5000, in place of the data itself, which
    // keeps large images out of logs. The width was never set and shows as "<nil>".
    image.setImageData(QString(5000, u'A'));
    EXPECT_EQ(image.description(), "id = <nil>\naction = None\nformat = jpg\nheight = 120\nwidth = <nil>\nimageData = 5000\n");

    // Types 1 and 2 read the dictionary as an image; 0 and 3 return nothing, even though the same
    // valid image dictionary is passed. Callers must therefore test the result before using it.
    for (const auto& [type, isImage] : {std::pair{0, false}, {1, true}, {2, true}, {3, false}}) {
        const auto info = MetadataInfo::infoObjectFromDictionary(image.hashtable(), type);
        EXPECT_EQ(info.has_value(), isImage) << type;
        if (info) {
            EXPECT_EQ(info->hashtable(), image.hashtable());
        }
    }
}

TEST(FileOrderRecords, TaskInfo)
{
    // The text depends on the task number: 3 names the file being uploaded, and the percentage of
    // 50 doesn't appear in it. A number without a text, such as 9, gives a fixed sentence and
    // ignores the file name.
    TaskInfo task;
    task.setTask(3);
    task.setFileName("a.txt");
    task.setPercentage(50);
    EXPECT_EQ(task.description(), "Uploading file: \"a.txt\" to Kavro Home Box");
    task.setTask(9);
    EXPECT_EQ(task.description(), "Unknown task.");

    // No identifier or action: its dictionary form holds only its own keys.
    EXPECT_EQ(keysOf(TaskInfo().hashtable()), "percentage,task");
    // All seven keys are given, so a field dropped by the reader, the writer or the coder makes
    // one of the comparisons below fail.
    const QVariantMap sample{{"task", 1}, {"date", utc(5)}, {"file", "f"}, {"percentage", 7},
                             {"url", "http://h/x"}, {"localPath", "/tmp/f"}, {"relPath", "f"}};
    EXPECT_EQ(TaskInfo::taskInfoFromHashtable(sample).hashtable(), sample);
    const QVariant back = SequentialArchive::unarchiveObjectWithData(
        SequentialArchive::archivedDataWithRootObject(codableVariant(TaskInfo::taskInfoFromHashtable(sample))));
    // A null result would crash the next line, so the test stops here if the class was lost.
    ASSERT_NE(codableFromVariant<TaskInfo>(back), nullptr);
    EXPECT_EQ(codableFromVariant<TaskInfo>(back)->hashtable(), sample);
}
