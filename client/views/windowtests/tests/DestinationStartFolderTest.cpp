// The panels that choose where a restore goes open where the user's files are: the folder the
// restore names, else the user's home, never the client's working folder.
#include "client/views/KRBrowserDialogs.h"
#include "client/views/windowtests/tests/ViewsWindowTest.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// The folder the panel that the call runs shows first; the panel is kept as a screenshot and
// cancelled.
QString startingFolderOf(const std::function<void()>& run, const QString& screenshot)
{
    // A null string means that no panel has been seen yet. If none ever appears, the null string
    // is returned and cannot equal an expected path, so the case fails.
    QString shown;
    QTimer timer;
    // The callback runs inside the modal panel's own event loop, while run() has not yet returned.
    // That is why the timer is connected and started before run().
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks before the panel is visible are skipped. Once a folder is recorded, later ticks do
        // nothing, so a panel is captured and rejected once.
        if (!panel || !panel->isVisible() || !shown.isNull())
            return;
        shown = panel->directory().absolutePath();
        keepScreenshot(panel, screenshot);
        panel->reject();
    });
    timer.start(20);
    run();
    return shown;
}

TEST(DestinationStartFolder, RestorePanelsOpenInTheNamedFolderElseInTheHome)
{
    KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
    dialogs->reset();
    QTemporaryDir workingFolder;
    QTemporaryDir named;
    const QString previous = QDir::currentPath();
    // A fresh temporary folder becomes the working folder, so a panel that falls back to it shows
    // a path that is neither the home nor the named folder.
    ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
    const QString home = QDir(QDir::homePath()).absolutePath();
    const QString folderTitle = QCoreApplication::translate("KRCommonTabController", "KRCCSaveSelectedFolderTo");
    const QString versionTitle = QCoreApplication::translate("KRCommonTabController", "KRCCSaveSelectedVersionAs");
    // Without an installed text, translate() hands back the key itself, and the test stops here.
    ASSERT_EQ(folderTitle, "Restore Folder To");
    ASSERT_EQ(versionTitle, "Save Version As");

    const struct {
        const char* what;
        std::function<void()> run;
        QString expected;
    } cases[] = {
        {"RestoreFolderTo-home",
         [&] { dialogs->runSaveFolderPanel({folderTitle, {}, {}, QString()}); }, home},
        {"SaveVersionAs-home",
         [&] { dialogs->runSaveFilePanel(versionTitle, 10, QString(), QStringLiteral("notes.txt")); }, home},
        {"RestoreFolderTo-named",
         [&] { dialogs->runSaveFolderPanel({folderTitle, {}, {}, named.path()}); }, named.path()},
        {"SaveVersionAs-named",
         [&] { dialogs->runSaveFilePanel(versionTitle, 10, named.path(), QStringLiteral("notes.txt")); }, named.path()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startingFolderOf(c.run, QStringLiteral("DestinationStart-%1.png").arg(QLatin1String(c.what))),
                  c.expected)
            << c.what;
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder is deleted at the end of the scope.
    QDir::setCurrent(previous);
}

} // namespace
