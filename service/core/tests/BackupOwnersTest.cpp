// The record of who made each subscription: kept on disk whole, never changed by a later
// request, matched ignoring case, and pruned to the subscriptions the appliance still has.
#include "service/core/KRBackupOwners.h"

#include "service/core/tests/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TEST(BackupOwnersTest, AMakerIsRecordedOnceKeptAcrossLoadsAndForgottenWithItsSubscription)
{
    const QString path = freshFolder(QStringLiteral("owners")) + QStringLiteral("/BackupOwnersSIM-1.plist");
    KRBackupOwners owners;
    owners.load(path);
    EXPECT_TRUE(owners.record(QStringLiteral("SUB-A"), 501));
    // Another user's request for the same subscription, in any case, changes nothing.
    EXPECT_FALSE(owners.record(QStringLiteral("sub-a"), 502));
    EXPECT_TRUE(owners.record(QStringLiteral("SUB-B"), 0));
    EXPECT_TRUE(owners.record(QStringLiteral("SUB-C"), 503));
    EXPECT_FALSE(owners.record(QString(), 504));
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    KRBackupOwners reloaded;
    reloaded.load(path);
    EXPECT_EQ(reloaded.ownerOf(QStringLiteral("Sub-A")), std::optional<uid_t>(501));
    EXPECT_EQ(reloaded.ownerOf(QStringLiteral("SUB-B")), std::optional<uid_t>(0));
    EXPECT_EQ(reloaded.ownerOf(QStringLiteral("SUB-X")), std::nullopt);
    reloaded.forget(QStringLiteral("sub-c"));
    reloaded.keepOnly({QStringLiteral("sub-a"), QStringLiteral("SUB-C"), QStringLiteral("SUB-NEW")});

    KRBackupOwners third;
    third.load(path);
    EXPECT_EQ(third.ownerOf(QStringLiteral("SUB-A")), std::optional<uid_t>(501));
    EXPECT_EQ(third.ownerOf(QStringLiteral("SUB-B")), std::nullopt);
    EXPECT_EQ(third.ownerOf(QStringLiteral("SUB-C")), std::nullopt);
}

TEST(BackupOwnersTest, ADamagedRecordIsSetAsideAndItsSubscriptionsCountAsNobodysRecorded)
{
    const QString folder = freshFolder(QStringLiteral("damaged-owners"));
    const QString path = folder + QStringLiteral("/BackupOwnersSIM-1.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>sub-a</key><integer>501</integer>");
    file.close();
    KRBackupOwners owners;
    owners.load(path);
    EXPECT_EQ(owners.ownerOf(QStringLiteral("SUB-A")), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    // What is recorded from now on goes to a new file.
    EXPECT_TRUE(owners.record(QStringLiteral("SUB-A"), 502));
    KRBackupOwners reloaded;
    reloaded.load(path);
    EXPECT_EQ(reloaded.ownerOf(QStringLiteral("SUB-A")), std::optional<uid_t>(502));
}
