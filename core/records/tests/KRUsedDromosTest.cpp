/*
 * Exercises the store of used appliances, which keeps one property list, keyed by serial, in the
 * folder given to setPath. The store is a single shared instance, so the fixture deletes the file
 * and sets the path again before each test to keep entries from carrying over. The tests cover
 * replacing and re-reading entries, the file as another program reads it, damaged files being set
 * aside, and saves that are refused.
 */
#include "core/records/KRUsedDromos.h"
#include "core/records/tests/ClientRecordTesting.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/ChildProcess.h"
#include "testing/LogRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The serial value and soft version are the same for each appliance built here, so entries differ
// only by identifier, MAC address and name.
KRKavroConfiguration appliance(const QString& uniqueId, const QString& mac, const QString& name)
{
    KRKavroConfiguration c;
    c.setUniqueId(uniqueId);
    c.setMacAddress(mac);
    c.setHumanName(name);
    c.setSerialVal("007");
    c.setSoftSerial("2.1-1234");
    return c;
}

// The map sorts by serial, so the checks do not depend on the order in which the store lists its
// entries. Two entries with the same serial would collapse into the later one.
QMap<QString, KRKavroConfiguration> bySerial(const QList<KRKavroConfiguration>& list)
{
    QMap<QString, KRKavroConfiguration> map;
    for (const KRKavroConfiguration& c : list)
        map.insert(c.getSerial(), c);
    return map;
}

// Masks off the file type bits, so a regular file's 0100644 compares as 0644. The struct starts
// zeroed, so a path that cannot be read does not yield a random mode.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class KRUsedDromosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // The old file has to go before setPath, which makes the store start over from whatever
        // the folder holds.
        QFile::remove(file());
        store()->setPath(m_folder);
    }
    static KRUsedDromos* store() { return KRUsedDromos::getInstance(); }
    QString file() const { return QDir(m_folder).filePath("UsedDevices.plist"); }

    QString m_folder = Paths::location(Paths::HistoryFolder);
};

}

TEST_F(KRUsedDromosTest, EntriesAreKeptBySerialAcrossRestarts)
{
    // Asking an empty store for its entries must not create the file; the first accepted entry
    // does.
    EXPECT_TRUE(store()->getUsedDromos().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(store()->getUsedDromosPath(), file());

    EXPECT_TRUE(store()->addUsedDromo(appliance("ab12", QString(), "Old name")));
    EXPECT_TRUE(QFile::exists(file()));
    // Same identifier, so this replaces the first entry instead of adding a second one.
    EXPECT_TRUE(store()->addUsedDromo(appliance("ab12", QString(), "New name")));
    EXPECT_TRUE(store()->addUsedDromo(appliance(QString(), "00:0d:93:aa:bb:cc", "By MAC")));

    // A new process reads what the last one wrote.
    store()->setPath(QDir::tempPath());
    // Going to another folder and back makes the store drop what it holds in memory and read the
    // file again.
    store()->setPath(m_folder);
    const auto entries = bySerial(store()->getUsedDromos());
    // The serial is the identifier in upper case, "ab12" giving "AB12". Without an identifier it
    // is "S" followed by the upper-case MAC address. The "007" set through setSerialVal plays no
    // part in the key.
    EXPECT_EQ(entries.keys(), (QStringList{"AB12", "S00:0D:93:AA:BB:CC"}));
    EXPECT_EQ(entries.value("AB12").getHumanName(), "New name");
    EXPECT_TRUE(entries.value("AB12").isEqual(appliance("ab12", QString(), "New name")));
    EXPECT_EQ(entries.value("S00:0D:93:AA:BB:CC").getSerialVal(), "007");

    // Written atomically (no temporary file left behind), never executable.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"UsedDevices.plist"});
    EXPECT_EQ(modeOf(file()), mode_t(0644));
}

TEST_F(KRUsedDromosTest, FileIsAPlainPropertyList)
{
    // The quote, angle brackets, ampersand and accented letter need correct escaping and encoding
    // in the XML.
    store()->addUsedDromo(appliance("ab12", QString(), "Ann's <Box> & \u00e9"));
    QByteArray output;
    // Python's own parser reads the file, so a mistake shared by this program's writer and reader
    // cannot hide. The path goes in as an argument, which spares quoting it inside the script.
    ASSERT_EQ(ChildProcess::run("/usr/bin/python3",
                                {"-c",
                                 "import json, plistlib, sys\n"
                                 "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f)))",
                                 file()},
                                30000, &output),
              0);
    const QVariantMap root = QJsonDocument::fromJson(output).toVariant().toMap();
    // The outer key is the upper-case serial while "unique-id" keeps the spelling it was given.
    // The null MAC address leaves no key at all.
    EXPECT_EQ(root, (QVariantMap{{"AB12", QVariantMap{{"unique-id", "ab12"},
                                                      {"human-name", "Ann's <Box> & \u00e9"},
                                                      {"serial", "007"},
                                                      {"soft-version", "2.1-1234"}}}}));
}

TEST_F(KRUsedDromosTest, DamagedOrForeignFilesAreKeptAsideAndTheListStartsEmpty)
{
    struct Case {
        const char* name;
        // The first content begins with a zero byte, so its length of 9 is given explicitly;
        // otherwise the array would end before it began. The last one is a valid property list
        // whose root is an array, not a dictionary.
        QByteArray content;
    } cases[] = {
        {"not a property list", QByteArray("\x00\x01garbage", 9)},
        {"truncated", PropertyList::toXml(QVariantMap{{"AB12", QVariantMap{{"unique-id", "ab12"}}}}).left(60)},
        {"an array", PropertyList::toXml(QVariantList{"a"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        // Execute bits are set on purpose, so the later mode check shows that setting the file
        // aside also brings it back to 0644.
        ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0755), 0);

        // A new recorder for each case, so the expected single line belongs to this case alone.
        LogRecorder log;
        store()->setPath(m_folder);
        EXPECT_TRUE(store()->getUsedDromos().isEmpty());
        EXPECT_EQ(log.lines().filter("Failed to load used Dromos from file " + file()).size(), 1);
        EXPECT_FALSE(QFile::exists(file()));
        const QStringList aside = QDir(m_folder).entryList({"UsedDevices.plist.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression("^UsedDevices\\.plist\\.unreadable-\\d{8}T\\d{6}Z$").match(aside.first()).hasMatch())
            << aside.first().toStdString();
        QFile kept(QDir(m_folder).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The bytes must be exactly those written, so that nothing is lost to whoever wants to
        // recover the file.
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_EQ(modeOf(kept.fileName()), mode_t(0644));

        // The next save writes a new file beside the one kept aside.
        EXPECT_TRUE(store()->addUsedDromo(appliance("cd34", QString(), "Fresh")));
        EXPECT_EQ(PropertyList::readFile(file()).toMap().keys(), QStringList{"CD34"});
        EXPECT_EQ(modeOf(file()), mode_t(0644));
        // The next case expects exactly one file set aside, so this one has to go first.
        EXPECT_TRUE(QFile::remove(kept.fileName()));
    }

    // Entries that are not descriptions are skipped; the others still list.
    PropertyList::writeFile(file(), QVariantMap{{"X", "text"}, {"CD34", QVariantMap{{"unique-id", "cd34"}}}}, 0644);
    store()->setPath(m_folder);
    EXPECT_EQ(bySerial(store()->getUsedDromos()).keys(), QStringList{"CD34"});
}

TEST_F(KRUsedDromosTest, DescriptionWithoutSerialOrUnwritableFolderIsRefused)
{
    LogRecorder log;
    EXPECT_FALSE(store()->addUsedDromo(KRKavroConfiguration()));
    // An empty identifier counts as none, and there is no MAC address to fall back on, so no
    // serial can be formed.
    EXPECT_FALSE(store()->addUsedDromo(appliance("", QString(), "Empty id")));
    EXPECT_TRUE(store()->getUsedDromos().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    // One logged exception for each of the two refusals above; neither reached the point of
    // writing a file.
    EXPECT_EQ(log.lines().filter("Exception caught.").size(), 2);

    // This appliance has a valid serial, so the missing folder is the only reason for the refusal.
    // The store does not create the folder itself.
    store()->setPath(QDir(m_folder).filePath("missing-folder"));
    EXPECT_FALSE(store()->addUsedDromo(appliance("ab12", QString(), "x")));
    EXPECT_EQ(log.lines().filter("Failed to save used Dromos").size(), 1);
}
