/*
 * Checks the share, subscription and monitor records. The shared pattern from RecordChecks.h takes
 * a sample dictionary, the coded order and the keys of a fresh record, and runs the round trips
 * and truncation checks. The remaining tests pin what that pattern does not cover: exact
 * description and display texts, who counts as a member of a share, how the relative path and
 * deleted flag are read, and the permission bits.
 */
#include "RecordChecks.h"

#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"

namespace {

// The sample for the share checks, used for both the round trips and the description. The
// permission 0x8000F is 524288 + 15, the purge right plus the four lowest file rights. The stamp 1
// << 33 does not fit in 32 bits, so a field narrowed to an int would lose it.
const QVariantMap kShare{
    {"id", "SH1"},           {"action", 2},
    {"date", utc(1200000000)}, {"localClients", QVariantList{"A1", "b2"}},
    {"creatorUserId", "U1"}, {"localUsers", QVariantList{"U1", "U2"}},
    {"message", "hello"},    {"monitorId", "M1"},
    {"name", "Docs"},        {"relpath", "/Docs"},
    {"remoteCreatorId", 77}, {"remoteUsers", QVariantList{"ann@x.org"}},
    {"sharePermission", 0x8000F}, {"shareType", 1},
    {"size", 4096},          {"isDeleted", true},
    {"creator", 5},          {"kelpoId", 6},
    {"filename", "f.txt"},   {"dromoId", "S123"},
    {"dirId", "D9"},         {"recipients", QVariantList{"bob@x.org"}},
    {"creatorEmail", "c@x.org"}, {"dromoStamp", qlonglong(1) << 33},
    {"fortyId", "40"},       {"mirrorKpShareId", 8},
    {"juiceId", 9},          {"subject", "Look"},
};

}

TEST(ShareRecords, RecordPattern)
{
    {
        // A fresh share writes only its flag and integers, as the fresh key list says. Reading
        // that dictionary back adds an empty "relpath", because a share read without one gets ""
        // while a fresh share has none; the last argument accounts for this.
        SCOPED_TRACE("ShareInfo");
        // The coded order differs from the key order: remote users before the remote
        // creator, the flag and the three integers in the middle.
        expectRecordPattern<ShareInfo>(
            kShare,
            {"id", "action:i", "date", "localClients", "creatorUserId", "localUsers", "message", "monitorId", "name",
             "relpath", "remoteUsers", "remoteCreatorId", "isDeleted:c", "sharePermission:i", "shareType:i", "size:i",
             "creator", "kelpoId", "filename", "dromoId", "dirId", "recipients", "creatorEmail", "dromoStamp",
             "fortyId", "mirrorKpShareId", "juiceId", "subject"},
            {"action", "sharePermission", "shareType", "size", "isDeleted"}, {{"relpath", QString("")}});
    }
    {
        SCOPED_TRACE("SubscriptionInfo");
        expectRecordPattern<SubscriptionInfo>(
            {{"id", "SU1"}, {"action", 1}, {"clientId", "C1"}, {"lastSynch", utc(1300000000)},
             {"localPath", "/Users/ann/Docs"}, {"monitorId", "M1"}, {"shareId", "SH1"}, {"type", 2}, {"state", 1}},
            {"id", "action:i", "clientId", "lastSynch", "localPath", "monitorId", "shareId", "type:i", "state:i"},
            {"action", "type", "state"});
    }
    {
        SCOPED_TRACE("MonitorInfo");
        // The action is 0 here, which shows that a zero is written out like other numbers and not
        // treated as absent.
        expectRecordPattern<MonitorInfo>(
            {{"id", "M1"}, {"action", 0}, {"creatorUserId", "U1"}, {"name", "Docs"}, {"versionMinimumAge", 30}},
            {"id", "action:i", "creatorUserId", "name", "versionMinimumAge:i"}, {"action", "versionMinimumAge"});
    }
}

TEST(ShareRecords, Descriptions)
{
    ShareInfo share = ShareInfo::shareInfoWithDictionary(kShare);
    // The permission prints in decimal (0x8000F as 524303) and the deleted flag as 1. List items
    // that are plain letters and digits stand bare, while the addresses, which contain "@" and
    // ".", are quoted.
    EXPECT_EQ(share.description(),
              "id = SH1\naction = Modify\ndate = 2008-01-10 21:20:00 +0000\nlocalClients = (\n    A1,\n    b2\n)\n"
              "creatorUserId = U1\nlocalUsers = (\n    U1,\n    U2\n)\nmessage = hello\nmonitorId = M1\nname = Docs\n"
              "relpath = /Docs\nremoteCreatorId = 77\nremoteUsers = (\n    \"ann@x.org\"\n)\nsharePermission = 524303\n"
              "shareType = Local Share\nsize = 4096\nisDeleted = 1\ncreator = 5\nkelpoId = 6\nfilename = f.txt\n"
              "dromoId = S123\ndirId = D9\nrecipients = (\n    \"bob@x.org\"\n)\ncreatorEmail = c@x.org\n"
              "dromoStamp = 8589934592\nfortyId = 40\nmirrorKpShareId = 8\njuiceId = 9\nsubject = Look\n");

    SubscriptionInfo subscription;
    // 3 is the first type and 2 the first state without a name, so both print as "Unknown". Fields
    // never set print as <nil>.
    subscription.setType(3);
    subscription.setState(2);
    EXPECT_EQ(subscription.description(),
              "id = <nil>\naction = None\nclientId = <nil>\nlastSynch = <nil>\nlocalPath = <nil>\nmonitorId = <nil>\n"
              "shareId = <nil>\ntype = Unknown\nstate = Unknown\n");
    EXPECT_EQ(MonitorInfo().description(),
              "id = <nil>\naction = None\ncreatorUserId = <nil>\nname = <nil>\nversionMinimumAge = 0\n");
}

TEST(ShareRecords, DisplayTexts)
{
    // 5 and -1 sit just outside the named range of 0 to 4.
    const std::pair<qint32, const char*> shareTypes[] = {{0, "Local Backup"}, {1, "Local Share"}, {2, "Remote Share"},
                                                         {3, "Mapped Share"}, {4, "Temporary"},   {5, "Unknown Share"},
                                                         {-1, "Unknown Share"}};
    for (const auto& [value, text] : shareTypes) {
        ShareInfo share;
        share.setShareType(value);
        EXPECT_EQ(share.getShareTypeAsString(), text);
    }
    // Each number is tried both as a type and as a state. Types have names for 0 to 2 but states
    // only for 0 and 1, so 2 gives "DownloadFirst" and "Unknown".
    const std::tuple<qint32, const char*, const char*> subscription[] = {
        {0, "Subscription", "Suspended"}, {1, "DownloadOnly", "Active"}, {2, "DownloadFirst", "Unknown"},
        {3, "Unknown", "Unknown"},        {-1, "Unknown", "Unknown"}};
    for (const auto& [value, type, state] : subscription) {
        SubscriptionInfo s;
        s.setType(value);
        s.setState(value);
        EXPECT_EQ(s.getTypeAsString(), type);
        EXPECT_EQ(s.getStateAsString(), state);
    }
}

TEST(ShareRecords, Membership)
{
    // Absent data is read in opposite ways: without a list nobody is a member, but without a
    // creator everybody counts as the creator.
    ShareInfo share;
    EXPECT_FALSE(share.containsClientId("A1")); // no client list
    EXPECT_FALSE(share.containsUserId("U1", "A1"));
    EXPECT_FALSE(share.containsRemoteUser("ann@x.org"));
    EXPECT_TRUE(share.isUserCreator("anyone")); // no creator: everyone is

    // The string list is turned into a variant list when set, so the dictionary form has the same
    // list type whichever kind the caller passed.
    share.setLocalClients(QStringList{"A1", "b2"}); // held as a plain array
    EXPECT_EQ(share.hashtable().value("localClients").metaType().id(), QMetaType::QVariantList);
    share.setLocalUsers(QVariantList{"U1"});
    share.setRemoteUsers(QVariantList{"Ann@X.org"});
    share.setRecipients(QVariantList{"bob@x.org"});
    share.setLocalCreatorId("U7");
    // Case is ignored, so "a1" finds "A1". Asking for "$AllClients" finds nothing, because the
    // name is special only as an entry in the share's list.
    const struct {
        const char* client;
        bool expected;
    } clients[] = {{"a1", true}, {"B2", true}, {"c3", false}, {"$AllClients", false}};
    for (const auto& c : clients)
        EXPECT_EQ(share.containsClientId(c.client), c.expected) << c.client;
    EXPECT_TRUE(share.containsUserId("u1", "c3"));  // a listed local user, whatever the computer
    EXPECT_TRUE(share.containsUserId("U9", "A1"));  // a listed computer, whatever the user
    EXPECT_FALSE(share.containsUserId("U9", "c3"));
    EXPECT_TRUE(share.containsRemoteUser("ann@x.ORG"));
    // Bob is listed as a recipient only; recipients and remote users are separate lists, and one
    // does not imply the other.
    EXPECT_FALSE(share.containsRemoteUser("bob@x.org"));
    EXPECT_TRUE(share.containsRecipient("BOB@x.org"));
    EXPECT_TRUE(share.isUserCreator("u7"));
    EXPECT_FALSE(share.isUserCreator("U8"));

    // "$AllClients" means every computer only when written exactly so.
    share.setLocalClients(QVariantList{"$AllClients"});
    EXPECT_TRUE(share.containsClientId("anything"));
    // With the wildcard in the list even a null client id is accepted, since no comparison with a
    // particular client is needed.
    EXPECT_TRUE(share.containsClientId(QString()));
    share.setLocalClients(QVariantList{"$allclients"});
    EXPECT_FALSE(share.containsClientId("anything"));
    // In lower case the entry is an ordinary client id, which is still matched ignoring case, so
    // only a client of that very name is found.
    EXPECT_TRUE(share.containsClientId("$ALLCLIENTS"));
}

TEST(ShareRecords, RelativePathAndDeletedFlag)
{
    const struct {
        const char* name;
        QVariantMap dictionary;
        // A missing key and a null both become the empty path, while a number is neither converted
        // nor replaced by "": the field is left out altogether.
        QVariant relpath; // the dictionary form's value, null when left out
    } cases[] = {
        {"missing", {}, QString("")},
        {"null placeholder", {{"relpath", QVariant()}}, QString("")},
        {"text", {{"relpath", "/a"}}, "/a"},
        {"number", {{"relpath", 5}}, QVariant()},
    };
    for (const auto& c : cases) {
        const ShareInfo share = ShareInfo::shareInfoWithDictionary(c.dictionary);
        const QVariantMap form = share.hashtable();
        EXPECT_EQ(form.value("relpath"), c.relpath) << c.name;
        // Presence is checked too, because value() returns an invalid variant both for a missing
        // key and for a key that holds one.
        EXPECT_EQ(form.contains("relpath"), c.relpath.isValid()) << c.name;
    }
    EXPECT_TRUE(ShareInfo().getRelpath().isNull()); // a fresh share has none
    // The empty relative path survives the coded form.
    const QVariant back = SequentialArchive::unarchiveObjectWithData(
        SequentialArchive::archivedDataWithRootObject(codableVariant(ShareInfo::shareInfoWithDictionary({}))));
    ASSERT_NE(codableFromVariant<ShareInfo>(back), nullptr);
    EXPECT_EQ(codableFromVariant<ShareInfo>(back)->hashtable().value("relpath"), QVariant(QString("")));

    ShareInfo share;
    EXPECT_EQ(share.getIsDeleted(), QVariant(false));
    share.setIsDeleted(true);
    // An invalid variant is ignored and does not clear the flag, so the earlier true remains.
    share.setIsDeleted(QVariant());
    EXPECT_EQ(share.getIsDeleted(), QVariant(true));
    // Text is converted to a flag, and "0" gives false although the string itself is not empty.
    share.setIsDeleted("0");
    EXPECT_EQ(share.getIsDeleted(), QVariant(false));
    EXPECT_FALSE(ShareInfo::shareInfoWithDictionary({{"relpath", "x"}}).getIsDeleted().toBool());
}

TEST(ShareRecords, PermissionBits)
{
    // The rights and their bits as the client and the change reporter test them.
    const std::pair<qint32, qint32> bits[] = {
        {ShareInfo::PermissionAddFiles, 1},          {ShareInfo::PermissionRemoveFiles, 2},
        {ShareInfo::PermissionEditFiles, 4},         {ShareInfo::PermissionReadFiles, 8},
        {ShareInfo::PermissionViewFiles, 16},        {ShareInfo::PermissionDownloadFullSizeImages, 32},
        {ShareInfo::PermissionRemoteAccess, 128},    {ShareInfo::PermissionAssignPermissions, 256},
        {ShareInfo::PermissionRevokePermissions, 512}, {ShareInfo::PermissionDeleteMonitor, 65536},
        {ShareInfo::PermissionEditMonitor, 131072},  {ShareInfo::PermissionSubscribe, 262144},
        {ShareInfo::PermissionPurgeMonitor, 524288}};
    for (const auto& [right, value] : bits)
        EXPECT_EQ(right, value);
    // The mask arrives as text and is converted: 524289 is 524288 + 1, so the purge and add rights
    // are set while bit 2, the remove right, is clear.
    const ShareInfo share = ShareInfo::shareInfoWithDictionary({{"sharePermission", "524289"}});
    EXPECT_TRUE(share.getSharePermission() & ShareInfo::PermissionPurgeMonitor);
    EXPECT_TRUE(share.getSharePermission() & ShareInfo::PermissionAddFiles);
    EXPECT_FALSE(share.getSharePermission() & ShareInfo::PermissionRemoveFiles);
}
