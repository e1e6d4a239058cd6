/*
 * Drives ServiceConfig through real files and checks what a second object, built on the same
 * folder, reads back from them. The recurring path is to change a store, let it write
 * Config.plist, construct another store there and compare the two through the text that summary()
 * makes. Other tests first place hand-made bytes in the folder, an older archive or a damaged
 * plist, and look at what the constructor converts, moves aside or leaves alone. The order of a
 * user's appliances and their disconnected flags belong to the expected results, since a selection
 * changes both. The last tests cover the RSA key pair, the log, threads sharing one store and two
 * stores sharing one folder.
 */
#include <gtest/gtest.h>

#include "core/records/KRKavroConfiguration.h"
#include "core/util/RSACryptoService.h"
#include "platform/SequentialCoder.h"
#include "service/core/KRFileLock.h"
#include "service/core/ServiceConfig.h"
#include "service/core/tests/StoreTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/LogRecorder.h"


#include <log4cxx/logger.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <thread>

namespace {

// The two keys differ in content and in length, 16 and 6 bytes, so a result shows which one was
// kept and no test depends on a fixed key size.
const QByteArray kKeyA = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray kKeyB = QByteArray::fromHex("ffeeddccbbaa");

// Builds one entry of the discovered list that getLastSelectedDromoForUser() takes. Only the
// serial is set, because the tests match discovered appliances to a user's records by serial
// alone.
QVariant configuration(const QString& serial)
{
    KRKavroConfiguration record;
    record.setUniqueId(serial);
    return codableVariant(record);
}

// A legacy user record as the old non-keyed file holds it.
User legacyUser(const QString& name, const QString& id, const QStringList& serials, const QString& lastSelected)
{
    User user(name, id);
    // Each key is derived from its serial, "SER1" giving the bytes of "SER1-key", so the expected
    // hex can be computed in the test and a key attached to the wrong appliance shows up.
    for (const QString& serial : serials)
        user.addDromo(serial, serial.toUtf8() + "-key");
    // This has to follow the additions, because it moves an existing record to the front and
    // clears its flag. A null serial selects nothing and leaves a newly added record flagged as
    // disconnected.
    user.setLastSelectedDromo(lastSelected);
    return user;
}

QString configPath(const QString& folder)
{
    return folder + QStringLiteral("/Config.plist");
}

// The users with their flags as one comparable text.
QString summary(const QList<User>& users)
{
    // A selected appliance reads "SER2:ffeeddccbbaa:0", an empty key leaves nothing between the
    // colons as in "SER3::1", and a user without appliances ends in "[]". Nothing is sorted, so
    // comparing two summaries also compares the order of users and appliances.
    QStringList parts;
    for (const User& user : users) {
        QStringList dromos;
        for (const Dromo& dromo : user.getDromos())
            dromos << QStringLiteral("%1:%2:%3").arg(dromo.getDromo(), QString::fromLatin1(dromo.getPrivateKey().toHex()))
                          .arg(dromo.wasUserDisconnected() ? 1 : 0);
        parts << QStringLiteral("%1/%2[%3]").arg(user.getUserName(), user.getUserId(), dromos.join(QLatin1Char(',')));
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

TEST(ServiceConfig, FreshMachineStartsEmptyAndWritesNothingUntilTheFirstChange)
{
    const QString folder = freshFolder(QStringLiteral("fresh"));
    ServiceConfig config(folder);
    EXPECT_TRUE(config.getClientId().isNull());
    EXPECT_TRUE(config.getUsers().isEmpty());
    // Constructing a store on an empty folder must not create the file; only the change below
    // does.
    EXPECT_FALSE(QFile::exists(configPath(folder)));

    config.setClientId(QStringLiteral("CLIENT-1"));
    EXPECT_TRUE(QFile::exists(configPath(folder)));
    // Owner read and write only, because the file holds appliance keys and the private RSA key.
    EXPECT_EQ(fileMode(configPath(folder)), 0600u);
}

TEST(ServiceConfig, WrittenFileReadsBackEqual)
{
    const QString folder = freshFolder(QStringLiteral("roundtrip"));
    QString publicKey;
    QString privateKey;
    QString written;
    {
        // The inner scope ends this store before the second one is built, so what is compared
        // later can only have come through the file.
        ServiceConfig config(folder);
        config.setClientId(QStringLiteral("CLIENT-1"));
        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        config.addUser(QStringLiteral("bob"), QStringLiteral("USER-BOB"));
        config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
        config.addDromo(QStringLiteral("SER2"), kKeyB, QStringLiteral("ann"));
        config.addDromo(QStringLiteral("SER3"), QByteArray(), QStringLiteral("bob"));
        config.setLastSelectedDromo(QStringLiteral("SER2"), QStringLiteral("ann"));
        // The pair is generated when it is first asked for, so both texts are fetched before the
        // save and kept for comparison with the reread store.
        publicKey = config.getPublicRSAKey();
        privateKey = config.getPrivateRSAKey();
        ASSERT_TRUE(config.save());
        written = summary(config.getUsers());
    }
    // The literal pins the actual content, since comparing two stores alone would miss an error
    // common to both. Both of ann's records start with flag 1; selecting SER2 moves it to the
    // front with flag 0 while SER1 keeps its 1. SER3 has an empty key, which must survive as an
    // empty key.
    EXPECT_EQ(written, QStringLiteral("ann/USER-ANN[SER2:ffeeddccbbaa:0,SER1:00112233445566778899aabbccddeeff:1];"
                                      "bob/USER-BOB[SER3::1]"));
    ServiceConfig reread(folder);
    EXPECT_EQ(reread.getClientId(), QStringLiteral("CLIENT-1"));
    EXPECT_EQ(summary(reread.getUsers()), written);
    EXPECT_EQ(reread.getPublicRSAKey(), publicKey);
    EXPECT_EQ(reread.getPrivateRSAKey(), privateKey);
    EXPECT_EQ(fileMode(configPath(folder)), 0600u);
}

// Lets an independent plist reader load the file, check it and write it again. This shows that
// keys are stored as plist data and flags as plist booleans, and that the store accepts a file
// laid out by another writer.
TEST(ServiceConfig, PythonPlistlibRoundTripStaysReadable)
{
    const QString folder = freshFolder(QStringLiteral("python"));
    QString written;
    {
        ServiceConfig config(folder);
        config.setClientId(QStringLiteral("CLIENT-1"));
        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
        config.setLastSelectedDromo(QStringLiteral("SER1"), QStringLiteral("ann"));
        // The result is dropped on purpose: the call makes the key pair exist, so the file has one
        // to carry through the script and the last check has something to find.
        config.getPublicRSAKey();
        config.save();
        written = summary(config.getUsers());
    }
    // Its standard error goes to the test's own.
    const int status = ChildProcess::run(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys\n"
                                 "p=sys.argv[1]\n"
                                 "d=plistlib.load(open(p,'rb'))\n"
                                 "u=d['users'][0]\n"
                                 "assert u['$class']=='User' and u['userName']=='ann', u\n"
                                 "k=u['dromos'][0]\n"
                                 "assert k['privateKey']==bytes.fromhex('00112233445566778899aabbccddeeff'), k\n"
                                 "assert k['wasUserDisconnected'] is False, k\n"
                                 "plistlib.dump(d,open(p,'wb'))\n"),
                  configPath(folder)}, 30000);
    // Stops here on failure, because the file would then still be the one the store wrote and the
    // checks below would prove nothing about the round trip.
    ASSERT_EQ(status, 0);

    ServiceConfig reread(folder);
    EXPECT_EQ(reread.getClientId(), QStringLiteral("CLIENT-1"));
    EXPECT_EQ(summary(reread.getUsers()), written);
    EXPECT_TRUE(reread.getPrivateRSAKey().startsWith(QStringLiteral("<RSAKeyValue>")));
}

TEST(ServiceConfig, LegacyConfigConvertsOnce)
{
    // The old archive is a list in fixed order: client id, users, private key, public key.
    // withKeys is true only for four elements, because with three there is a private key without
    // its public half, and such a pair is not taken over.
    struct Case {
        const char* name;
        bool withKeys;
        int elements;
    };
    const Case cases[] = {{"four elements", true, 4}, {"three elements", false, 3}, {"two elements", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder(QStringLiteral("legacy"));
        const User ann = legacyUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"),
                                    {QStringLiteral("SER1"), QStringLiteral("SER2"), QStringLiteral("SER3")},
                                    QStringLiteral("SER2"));
        const User bob = legacyUser(QStringLiteral("bob"), QStringLiteral("USER-BOB"), {QStringLiteral("SER9")}, QString());
        // The two elements that every case has; the key texts are appended in order below, so a
        // shorter archive lacks its tail and has no gap in the middle.
        QVariantList root{QStringLiteral("CLIENT-OLD"), QVariantList{codableVariant(ann), codableVariant(bob)}};
        if (c.elements >= 3)
            root << QStringLiteral("<RSAKeyValue>private</RSAKeyValue>");
        if (c.elements >= 4)
            root << QStringLiteral("<RSAKeyValue>public</RSAKeyValue>");
        const QByteArray legacy = SequentialArchive::archivedDataWithRootObject(root);
        writeBytes(folder + QStringLiteral("/Config"), legacy);

        // The constructor does the conversion: no change or save is called before Config.plist is
        // expected to exist.
        ServiceConfig config(folder);
        ASSERT_TRUE(QFile::exists(configPath(folder)));
        EXPECT_EQ(fileBytes(folder + QStringLiteral("/Config")), legacy); // left as it was
        ServiceConfig reread(folder);
        EXPECT_EQ(reread.getClientId(), QStringLiteral("CLIENT-OLD"));
        // The last selected appliance comes first and is the only one not disconnected.
        EXPECT_EQ(summary(reread.getUsers()),
                  QStringLiteral("ann/USER-ANN[SER2:%1:0,SER1:%2:1,SER3:%3:1];bob/USER-BOB[SER9:%4:1]")
                      .arg(QString::fromLatin1(QByteArray("SER2-key").toHex()), QString::fromLatin1(QByteArray("SER1-key").toHex()),
                           QString::fromLatin1(QByteArray("SER3-key").toHex()), QString::fromLatin1(QByteArray("SER9-key").toHex())));
        // For four elements both texts must come through unchanged, even though they are not
        // usable keys: the conversion copies them without parsing.
        if (c.withKeys) {
            EXPECT_EQ(reread.getPrivateRSAKey(), QStringLiteral("<RSAKeyValue>private</RSAKeyValue>"));
            EXPECT_EQ(reread.getPublicRSAKey(), QStringLiteral("<RSAKeyValue>public</RSAKeyValue>"));
            EXPECT_TRUE(fileBytes(configPath(folder)).contains("publicRSAKey"));
        } else {
            // The shorter name matches both privateRSAKey and publicRSAKey, and also the text of a
            // key itself. In the three-element case this shows that the lone private key was
            // dropped.
            EXPECT_FALSE(fileBytes(configPath(folder)).contains("RSAKey"));
            // Not taken from the file: generated on first request.
            EXPECT_TRUE(reread.getPublicRSAKey().startsWith(QStringLiteral("<RSAKeyValue><Modulus>")));
        }
    }
}

TEST(ServiceConfig, DamagedLegacyConfigIsLeftAloneAndNothingIsWritten)
{
    // Three ways to fail: bytes that are no archive at all, a valid archive whose list lacks the
    // users, and a valid archive whose root is a text instead of a list.
    const QByteArray damaged[] = {
        QByteArray("not an archive"),
        SequentialArchive::archivedDataWithRootObject(QVariantList{QStringLiteral("CLIENT-ONLY")}),
        SequentialArchive::archivedDataWithRootObject(QStringLiteral("a text")),
    };
    for (const QByteArray& bytes : damaged) {
        const QString folder = freshFolder(QStringLiteral("legacydamaged"));
        writeBytes(folder + QStringLiteral("/Config"), bytes);
        ServiceConfig config(folder);
        EXPECT_TRUE(config.getUsers().isEmpty());
        EXPECT_TRUE(config.getClientId().isNull());
        // Unlike a damaged Config.plist, a damaged old file is not renamed. No empty Config.plist
        // may appear beside it either, and the old bytes must stay as they were.
        EXPECT_FALSE(QFile::exists(configPath(folder)));
        EXPECT_EQ(fileBytes(folder + QStringLiteral("/Config")), bytes);
    }
}

TEST(ServiceConfig, UnreadableConfigIsMovedAsideNeverWrittenOver)
{
    // Each entry fails at a later stage than the one before: XML that ends too early, a
    // well-formed plist whose users value is a text instead of an array, and a users array naming
    // a class that cannot be decoded.
    const QByteArray damaged[] = {
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>users</key>"), // cut short
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>users</key><string>x</string></dict></plist>"),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>users</key><array><dict><key>$class</key>"
                   "<string>NoSuchClass</string></dict></array></dict></plist>"),
    };
    for (const QByteArray& bytes : damaged) {
        const QString folder = freshFolder(QStringLiteral("unreadable"));
        writeBytes(configPath(folder), bytes);
        // The recorder has to exist before the store, because the error is logged while the
        // constructor runs.
        LogRecorder log;
        ServiceConfig config(folder);
        EXPECT_TRUE(config.getUsers().isEmpty());
        EXPECT_FALSE(QFile::exists(configPath(folder)));
        const QStringList aside = filesStartingWith(folder, QStringLiteral("Config.plist.unreadable-"));
        // An assertion rather than an expectation, since aside.first() below needs a non-empty
        // list.
        ASSERT_EQ(aside.size(), 1) << bytes.toStdString();
        EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + aside.first()), bytes);
        // Exactly one error line must give the name of the moved file, so that someone reading the
        // log can find the old data.
        EXPECT_TRUE(log.lines().filter(QStringLiteral("|ERROR|")).filter(aside.first()).size() == 1) << log.lines().join('\n').toStdString();

        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        // The first change after the damage writes a new Config.plist at the freed path. The
        // temporary store reads only ann from it, and the check below confirms that this save left
        // the moved file alone.
        EXPECT_EQ(summary(ServiceConfig(folder).getUsers()), QStringLiteral("ann/USER-ANN[]"));
        EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + aside.first()), bytes);
    }
}

// Identity.plist keeps a second record of the client id and the users' names and ids, apart from
// Config.plist. The test loses Config.plist by damage, by absence and by deletion, and expects the
// ids back each time but no appliance keys.
TEST(ServiceConfig, ALostConfigKeepsTheClientAndUserIdsForTheKeysProvisionedAgain)
{
    const QString folder = freshFolder(QStringLiteral("identity"));
    const QString identity = folder + QStringLiteral("/Identity.plist");
    {
        ServiceConfig config(folder);
        config.setClientId(QStringLiteral("CLIENT-1"));
        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        config.addUser(QStringLiteral("bob"), QStringLiteral("USER-BOB"));
        config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
        EXPECT_TRUE(config.getDamagedFileAside().isNull());
    }
    // Plist data is written as base64, so the key is looked for in that form; its raw bytes would
    // be absent from the file even if the key had been stored.
    EXPECT_EQ(fileMode(identity), 0600u);
    // No key ever reaches it.
    EXPECT_FALSE(fileBytes(identity).contains(kKeyA.toBase64()));
    EXPECT_FALSE(fileBytes(identity).contains("RSAKeyValue"));

    // Damaged, then deleted: the ids come back, the appliances and keys do not.
    writeBytes(configPath(folder), QByteArray("<?xml version=\"1.0\"?><plist><dict>"));
    {
        ServiceConfig damaged(folder);
        const QStringList aside = filesStartingWith(folder, QStringLiteral("Config.plist.unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        // The full path is reported, while filesStartingWith() gives bare names, so the folder is
        // put in front for the comparison.
        EXPECT_EQ(damaged.getDamagedFileAside(), folder + QLatin1Char('/') + aside.first());
        EXPECT_EQ(damaged.getClientId(), QStringLiteral("CLIENT-1"));
        EXPECT_EQ(summary(damaged.getUsers()), QStringLiteral("ann/USER-ANN[];bob/USER-BOB[]"));
    }
    ServiceConfig missing(folder);
    // The value describes this load only. The file moved aside by the previous store still lies in
    // the folder, yet nothing was moved this time, so it is null.
    EXPECT_TRUE(missing.getDamagedFileAside().isNull());
    EXPECT_EQ(missing.getClientId(), QStringLiteral("CLIENT-1"));

    // The key provisioned again: the same user and client, in a whole Config.plist.
    ASSERT_TRUE(missing.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann")));
    // SER1 comes back with flag 1, as a new record does, because provisioning a key does not
    // select the appliance. bob is written too, although only ann was changed.
    ServiceConfig provisioned(folder);
    EXPECT_EQ(provisioned.getClientId(), QStringLiteral("CLIENT-1"));
    EXPECT_EQ(summary(provisioned.getUsers()),
              QStringLiteral("ann/USER-ANN[SER1:00112233445566778899aabbccddeeff:1];bob/USER-BOB[]"));

    // New ids (a computer restored from another) replace the kept ones.
    provisioned.reassignGuids();
    const QString newClient = provisioned.getClientId();
    // With Config.plist gone, the next store can take the client id only from Identity.plist,
    // which proves that reassignGuids() updated that file as well.
    ASSERT_TRUE(QFile::remove(configPath(folder)));
    EXPECT_EQ(ServiceConfig(folder).getClientId(), newClient);
    EXPECT_NE(newClient, QStringLiteral("CLIENT-1"));
}

// A file without a users entry does not count as a configuration: it is moved aside and its client
// id is not used. Its key pair is still taken over and goes into the next file written.
TEST(ServiceConfig, ConfigWithoutUsersKeepsItsKeyPair)
{
    const QString folder = freshFolder(QStringLiteral("nousers"));
    const QByteArray bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>clientId</key><string>CLIENT-1</string>"
                           "<key>privateRSAKey</key><string>PRIVATE</string>"
                           "<key>publicRSAKey</key><string>PUBLIC</string></dict></plist>");
    writeBytes(configPath(folder), bytes);
    ServiceConfig config(folder);
    EXPECT_TRUE(config.getClientId().isNull());
    EXPECT_EQ(config.getPublicRSAKey(), QStringLiteral("PUBLIC"));
    EXPECT_EQ(filesStartingWith(folder, QStringLiteral("Config.plist.unreadable-")).size(), 1);
    // Any change causes a write; this one puts the rescued pair into a new Config.plist, from
    // which the next store reads it.
    config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
    EXPECT_EQ(ServiceConfig(folder).getPrivateRSAKey(), QStringLiteral("PRIVATE"));
}

TEST(ServiceConfig, ApplianceWithoutDisconnectedFlagReadsAsConnected)
{
    const QString folder = freshFolder(QStringLiteral("noflag"));
    // The record has no wasUserDisconnected entry. A missing flag must read as 0, although a
    // record made by addDromo() starts with 1. The data AQI= is base64 for the bytes 01 02, hence
    // "0102" in the expected text.
    writeBytes(configPath(folder),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>clientId</key><string>C</string>"
               "<key>users</key><array><dict><key>$class</key><string>User</string>"
               "<key>userName</key><string>ann</string><key>userId</key><string>U</string>"
               "<key>dromos</key><array><dict><key>$class</key><string>Dromo</string>"
               "<key>dromoSerial</key><string>SER1</string><key>privateKey</key><data>AQI=</data>"
               "</dict></array></dict></array></dict></plist>");
    ServiceConfig config(folder);
    EXPECT_EQ(summary(config.getUsers()), QStringLiteral("ann/U[SER1:0102:0]"));
}

TEST(ServiceConfig, UsersWithoutClientIdAreAValidConfiguration)
{
    // The appliance-key command provisions users before the first session makes a client id.
    const QString folder = freshFolder(QStringLiteral("noclient"));
    {
        ServiceConfig config(folder);
        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
    }
    ServiceConfig reread(folder);
    // A missing client id is accepted and stays null, whereas missing users make the file
    // unreadable. The key check below shows that the rest was loaded.
    EXPECT_TRUE(reread.getClientId().isNull());
    EXPECT_EQ(reread.getPrivateKeyForDromo(QStringLiteral("SER1"), QStringLiteral("ann")), kKeyA);
}

TEST(ServiceConfig, AppliancesOfAUser)
{
    const QString folder = freshFolder(QStringLiteral("appliances"));
    ServiceConfig config(folder);

    // Nil on a user with no appliances changes nothing, but the file is written.
    config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
    // Removing the file first makes the write visible: if it exists after the next call, that call
    // saved it.
    QFile::remove(configPath(folder));
    config.setLastSelectedDromo(QString(), QStringLiteral("ann"));
    EXPECT_TRUE(QFile::exists(configPath(folder)));
    EXPECT_EQ(summary(config.getUsers()), QStringLiteral("ann/USER-ANN[]"));

    // Updates for an unknown user change nothing but still save.
    QFile::remove(configPath(folder));
    config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("nobody-here"));
    EXPECT_TRUE(QFile::exists(configPath(folder)));
    EXPECT_FALSE(config.dromoExists(QStringLiteral("SER1"), QStringLiteral("nobody-here")));
    EXPECT_TRUE(config.getUserId(QStringLiteral("nobody-here")).isNull());

    // A second addition of a serial keeps the first key.
    config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
    config.addDromo(QStringLiteral("SER1"), kKeyB, QStringLiteral("ann"));
    EXPECT_EQ(config.getPrivateKeyForDromo(QStringLiteral("SER1"), QStringLiteral("ann")), kKeyA);
    // An unknown serial gives a null key, which keeps it apart from a record that exists.
    EXPECT_TRUE(config.getPrivateKeyForDromo(QStringLiteral("SER9"), QStringLiteral("ann")).isNull());
    // A serial is one this computer expects once a user holds a key for it; serials compare exactly.
    EXPECT_TRUE(config.anyUserHasKeyForDromo(QStringLiteral("SER1")));
    EXPECT_FALSE(config.anyUserHasKeyForDromo(QStringLiteral("SER9")));
    EXPECT_FALSE(config.anyUserHasKeyForDromo(QStringLiteral("ser1")));

    // User names are compared exactly; a second addUser does not replace the id.
    config.addUser(QStringLiteral("ann"), QStringLiteral("OTHER"));
    config.addUser(QStringLiteral("Ann"), QStringLiteral("USER-ANN2"));
    EXPECT_EQ(config.getUserId(QStringLiteral("ann")), QStringLiteral("USER-ANN"));
    EXPECT_EQ(config.getUserId(QStringLiteral("Ann")), QStringLiteral("USER-ANN2"));

    // Automatic choice: new records (flag YES) and disconnected ones are never chosen.
    config.addDromo(QStringLiteral("SER2"), kKeyB, QStringLiteral("ann"));
    const QVariantList discovered{configuration(QStringLiteral("SER2")), configuration(QStringLiteral("SER1"))};
    // SER1 and SER2 are both known and discovered, but both still carry flag 1 because neither was
    // ever selected, so there is nothing to choose.
    EXPECT_TRUE(config.getLastSelectedDromoForUser(QStringLiteral("ann"), discovered).isNull());
    config.setLastSelectedDromo(QStringLiteral("SER1"), QStringLiteral("ann"));
    // Selecting SER1 gave SER1:0, SER2:1; this call gives SER2:0, SER1:0. The earlier choice keeps
    // its cleared flag, which is why it can serve as a fallback below.
    config.setLastSelectedDromo(QStringLiteral("SER2"), QStringLiteral("ann"));
    EXPECT_EQ(config.getLastSelectedDromoForUser(QStringLiteral("ann"), discovered), QStringLiteral("SER2"));
    // SER2 is at the front but not among the discovered appliances, so the choice passes on to
    // SER1.
    EXPECT_EQ(config.getLastSelectedDromoForUser(QStringLiteral("ann"), {configuration(QStringLiteral("SER1"))}),
              QStringLiteral("SER1"));
    EXPECT_TRUE(config.getLastSelectedDromoForUser(QStringLiteral("ann"), {}).isNull());
    // Disconnecting marks only the front record.
    config.setLastSelectedDromo(QString(), QStringLiteral("ann"));
    // The null selection turned the records into SER2:1, SER1:0, so SER2 is passed over although
    // it is discovered and still at the front.
    EXPECT_EQ(config.getLastSelectedDromoForUser(QStringLiteral("ann"), discovered), QStringLiteral("SER1"));
    config.setLastSelectedDromo(QStringLiteral("SER-UNKNOWN"), QStringLiteral("ann"));
    // Only the first user is compared, as "Ann" follows after the semicolon. Selecting an unknown
    // serial must add no record and change neither order nor flags.
    EXPECT_EQ(summary(config.getUsers()).section(QLatin1Char(';'), 0, 0),
              QStringLiteral("ann/USER-ANN[SER2:ffeeddccbbaa:1,SER1:00112233445566778899aabbccddeeff:0]"));
}

TEST(ServiceConfig, ReassignGuidsKeepsAppliancesAndKeys)
{
    const QString folder = freshFolder(QStringLiteral("guids"));
    ServiceConfig config(folder);
    config.setClientId(QStringLiteral("CLIENT-1"));
    config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
    config.addUser(QStringLiteral("bob"), QStringLiteral("USER-BOB"));
    config.addDromo(QStringLiteral("SER1"), kKeyA, QStringLiteral("ann"));
    config.reassignGuids();

    ServiceConfig reread(folder);
    EXPECT_NE(reread.getClientId(), QStringLiteral("CLIENT-1"));
    // 36 characters are the 32 hex digits and 4 hyphens of a GUID without braces.
    EXPECT_EQ(reread.getClientId().size(), 36);
    const QList<User> users = reread.getUsers();
    ASSERT_EQ(users.size(), 2);
    EXPECT_NE(users.at(0).getUserId(), QStringLiteral("USER-ANN"));
    EXPECT_NE(users.at(1).getUserId(), QStringLiteral("USER-BOB"));
    // Each user needs an id of its own; one new id shared by all would pass the two checks above.
    EXPECT_NE(users.at(0).getUserId(), users.at(1).getUserId());
    EXPECT_EQ(reread.getPrivateKeyForDromo(QStringLiteral("SER1"), QStringLiteral("ann")), kKeyA);
}

TEST(ServiceConfig, KeyPairIsRsa1024WithExponent65537)
{
    ServiceConfig config(freshFolder(QStringLiteral("rsa")));
    const QString privateXml = config.getPrivateRSAKey();
    const auto key = RSACryptoService::getRSAFromXMLPrivateKey(privateXml);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
    // It must start as null: OpenSSL then allocates the number, and the caller has to free it, as
    // is done below.
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
    // Derives the public text from the private key, which proves that the two stored texts belong
    // to one pair.
    EXPECT_EQ(RSACryptoService::getPublicKeyXML(key.get()), config.getPublicRSAKey());
    // A new pair replaces both texts.
    config.generateRSAKeys();
    EXPECT_NE(config.getPrivateRSAKey(), privateXml);
}

// Runs every step that handles a key with debug logging on, then searches the recorded lines for
// the secrets in several encodings.
TEST(ServiceConfig, KeysNeverReachTheLog)
{
    const QString folder = freshFolder(QStringLiteral("nolog"));
    const QByteArray key = QByteArray::fromHex("5ec2e75ec2e75ec2e75ec2e7");
    LogRecorder log;
    const auto root = log4cxx::Logger::getRootLogger();
    // The root logger is shared by the whole process, so its level is kept here and put back
    // before the checks; otherwise later tests would run at debug level.
    const auto previous = root->getLevel();
    root->setLevel(log4cxx::Level::getDebug());
    QString privateXml;
    {
        ServiceConfig config(folder);
        config.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
        config.addDromo(QStringLiteral("SER1"), key, QStringLiteral("ann"));
        privateXml = config.getPrivateRSAKey();
        config.save();
        config.print();
        // Prints a store loaded from the file as well, so the reading path is covered and not only
        // the one that made the keys.
        ServiceConfig(folder).print();
    }
    root->setLevel(previous);
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Shows that print() really reached the recorder. On an empty log the searches below would
    // pass without proving anything.
    EXPECT_TRUE(all.contains(QStringLiteral("Dromo Id: SER1"))) << all.toStdString();
    // The appliance key is searched as lower and upper case hex, base64 and raw characters. From
    // the private key only the first 40 characters after <D>, its secret exponent, are taken,
    // because the modulus is public.
    for (const QString& secret : {QString::fromLatin1(key.toHex()), QString::fromLatin1(key.toHex()).toUpper(),
                                  QString::fromLatin1(key.toBase64()), QString::fromLatin1(key),
                                  privateXml.section(QStringLiteral("<D>"), 1).left(40)})
        EXPECT_FALSE(all.contains(secret, Qt::CaseSensitive)) << secret.toStdString();
}

// Six threads change one store at once, each with a user of its own. The order of users and the
// last client id depend on timing, so the file is compared with the store in memory instead of
// with fixed texts.
TEST(ServiceConfig, ConcurrentChangesLeaveAConsistentFile)
{
    const QString folder = freshFolder(QStringLiteral("hammer"));
    ServiceConfig config(folder);
    constexpr int kThreads = 6;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. config is captured by
        // reference, so all threads must be joined before it goes out of scope.
        threads.emplace_back([&config, t] {
            const QString user = QStringLiteral("user%1").arg(t);
            config.addUser(user, QStringLiteral("ID-%1").arg(t));
            for (int i = 0; i < kRounds; ++i) {
                const QString serial = QStringLiteral("S%1-%2").arg(t).arg(i);
                config.addDromo(serial, serial.toUtf8(), user);
                config.setLastSelectedDromo(serial, user);
                config.getUsers();
                // The first request generates the pair, so the threads also compete over that; the
                // pair in the file must equal the one in memory at the end.
                config.getPublicRSAKey();
                if (i % 5 == 0)
                    config.setClientId(QStringLiteral("CLIENT-%1-%2").arg(t).arg(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    ServiceConfig reread(folder);
    EXPECT_EQ(summary(reread.getUsers()), summary(config.getUsers()));
    EXPECT_EQ(reread.getClientId(), config.getClientId());
    EXPECT_EQ(reread.getPublicRSAKey(), config.getPublicRSAKey());
    const QList<User> users = reread.getUsers();
    ASSERT_EQ(users.size(), kThreads);
    for (const User& user : users) {
        // All 25 additions must be there, so none was lost to another thread's save. For "user3",
        // mid(4) gives "3" and the expected front record is "S3-24", since every selection moves
        // its record to the front.
        ASSERT_EQ(user.getDromos().size(), kRounds);
        // The last selection of each thread is at the front.
        EXPECT_EQ(user.getDromos().first().getDromo(),
                  QStringLiteral("S%1-%2").arg(user.getUserName().mid(4)).arg(kRounds - 1));
    }
    EXPECT_TRUE(filesStartingWith(folder, QStringLiteral("Config.plist")).size() == 2); // the file and its lock
}

TEST(ServiceConfig, ChangesUnderTheFileLockSeeTheFileAsItIsNow)
{
    const QString folder = freshFolder(QStringLiteral("filelock"));
    // Built while the folder is still empty, so this store knows nothing of ann. If it saved from
    // its own memory, the file would hold bob alone.
    ServiceConfig stale(folder);
    {
        ServiceConfig other(folder);
        other.addUser(QStringLiteral("ann"), QStringLiteral("USER-ANN"));
    }
    // The stale store reloads under the lock, so the other's user survives.
    stale.withFileLock([&] { stale.addUser(QStringLiteral("bob"), QStringLiteral("USER-BOB")); });
    EXPECT_EQ(summary(ServiceConfig(folder).getUsers()), QStringLiteral("ann/USER-ANN[];bob/USER-BOB[]"));
}
