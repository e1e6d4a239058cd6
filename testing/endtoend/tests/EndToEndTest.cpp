#include "testing/endtoend/BackupRig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        if (!rig.start(&reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(rig.waitForSession(120000, &reason)) << reason.toStdString();
    }

    BackupRig rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
};

TEST_F(EndToEnd, Probe)
{
    QTemporaryDir folder;
    for (int i = 0; i < 5; ++i) {
        QFile file(folder.filePath(QStringLiteral("f%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100 * i, 'a' + i));
    }
    ASSERT_EQ(rig.runClient({"add-folder", folder.path()}), 0);
    rig.waitUntil([&] { return rig.simulator().storedFiles(rig.backupOf(folder.path()).shareId).size() == 5; }, 150000);
    for (const QJsonObject& event : rig.events())
        printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    printf("backup share %s\n", qPrintable(rig.backupOf(folder.path()).shareId));
    EXPECT_EQ(rig.simulator().storedFiles(rig.backupOf(folder.path()).shareId).size(), 5);
}

} // namespace
