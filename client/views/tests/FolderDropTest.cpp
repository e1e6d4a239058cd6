/*
 * Exercises the path from the file URLs of a drag to the owner that confirms folders for backup.
 * The fixture fills a temporary directory and installs a folder check on the shared KRShellHooks,
 * and drag() turns names in that directory into mime data. The first test asks foldersForBackup
 * directly, then sends enter and drop events to the outline's viewport and waits for the owner to
 * be called. The second gives resolveDraggedFolders an owner that cannot confirm folders.
 */
#include "client/shell/KRShellHooks.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRFolderDrop.h"
#include "client/views/KRGroupingOutlineView.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

struct ConfirmingOwner : KRContainerControllerDelegate, KRBackupFoldersConfirmer {
    QList<QStringList> calls;
    void confirmBackupForFolders(const QStringList& folders) override { calls.append(folders); }
};

class FolderDropTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, so the hook is cleared either
    // way.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir top(dir.path());
        for (const char* folder : {"App.app", "Refused", "Photos"})
            ASSERT_TRUE(top.mkdir(QString::fromLatin1(folder)));
        QFile file(top.filePath("note.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile::link(top.filePath("Photos"), top.filePath("Link")));
        KRShellHooks::getInstance()->folderIsValidForBackup = [](const QString& path) {
            return !path.endsWith(QLatin1String("Refused"));
        };
    }
    // The hooks object is a singleton that outlives the fixture, so a check left in place would
    // decide for later tests too.
    void TearDown() override { KRShellHooks::getInstance()->folderIsValidForBackup = nullptr; }

    QString path(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }
    // The caller owns the returned data. Names need not exist on disk, which lets a test drag a
    // missing file.
    QMimeData* drag(const QList<const char*>& names) const
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const char* name : names)
            urls.append(QUrl::fromLocalFile(path(name)));
        data->setUrls(urls);
        return data;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FolderDropTest, OnlyValidFoldersReachTheOwnerOnceTheDragHasEnded)
{
    // One entry for each reason to drop out: a plain file, a directory with an .app suffix, a
    // folder the hook refuses, a link to a folder and a name that was never created. Photos alone
    // remains.
    std::unique_ptr<QMimeData> everything(drag({"note.txt", "App.app", "Refused", "Photos", "Link", "missing"}));
    EXPECT_EQ(KRFolderDrop::foldersForBackup(everything.get()), QStringList{path("Photos")});

    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("row")));
    KRGroupingOutlineView outline;
    ConfirmingOwner owner;
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&owner);
    outline.setModel(&model);
    outline.resize(200, 200);
    outline.show();

    // A drop reaches the widget the drag entered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, everything.get(), Qt::LeftButton, {});
    QApplication::sendEvent(outline.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, everything.get(), Qt::LeftButton, {});
    QApplication::sendEvent(outline.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(owner.calls.isEmpty()) << "not while the drag is still ending";
    // The call arrives later, from the event loop, so the test has to wait for it.
    ASSERT_TRUE(waitFor([&] { return owner.calls.size() == 1; })) << owner.calls.size();
    EXPECT_EQ(owner.calls.first(), QStringList{path("Photos")});

    // Only files: the drop is taken and nothing reaches the owner.
    std::unique_ptr<QMimeData> files(drag({"note.txt"}));
    // An empty list differs from no value: here the drag did carry files, but none was a folder.
    EXPECT_EQ(KRFolderDrop::foldersForBackup(files.get()), QStringList{});
    KRFolderDrop::resolveDraggedFolders(&outline, {}, &owner);
    EXPECT_EQ(owner.calls.size(), 1);

    // A drag without file names is refused.
    QMimeData text;
    text.setText(QStringLiteral("Photos"));
    EXPECT_FALSE(KRFolderDrop::foldersForBackup(&text).has_value());
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(outline.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(FolderDropTest, AnOwnerThatTakesNoFoldersStopsTheDropQuietly)
{
    QStandardItemModel model;
    KRGroupingOutlineView outline;
    KRContainerControllerDelegate owner;
    KRContainerController::outlineControllerWithColumn(&outline)->setDelegate(&owner);
    outline.setModel(&model);
    int offered = 0;
    // The lambda refers to a local counter, so the hook must be cleared before this test returns.
    KRShellHooks::getInstance()->showIgnoreOwnershipDialogIfNeeded = [&offered](const QString&) { ++offered; };
    // This owner is a plain delegate without the confirmer interface, so the call must cope with
    // having nobody to pass Photos to.
    KRFolderDrop::resolveDraggedFolders(&outline, {path("Photos")}, dynamic_cast<KRBackupFoldersConfirmer*>(outline.controller()));
    KRShellHooks::getInstance()->showIgnoreOwnershipDialogIfNeeded = nullptr;
    EXPECT_EQ(offered, 1) << "the ownership offer still comes first";
}
