// The uninstaller's window on an X server of its own, after a real install in the test root.
#include "installer/ui/tests/RecordedAlertsFixture.h"

#include "uninstaller/ui/UninstallerController.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/KavroUninstaller");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

QPushButton* button(QWidget* window, const QString& name)
{
    for (QPushButton* push : window->findChildren<QPushButton*>()) {
        if (push->accessibleName() == name)
            return push;
    }
    return nullptr;
}

class UninstallerWindow : public RecordedAlertsFixture {
protected:
    void SetUp() override
    {
        RecordedAlertsFixture::SetUp();
        if (IsSkipped())
            return;
        makeSystemFolders();
    }

    void install()
    {
        KRInstallSequence sequence(options());
        sequence.install();
    }
};

}

TEST_F(UninstallerWindow, ListsThePathsThatStayAndQuitsWithOk)
{
    install();
    m_runner->refuse(QFile::encodeName(KRInstallLayout::desktopEntryFile()));
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    QWidget* window = controller.window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    saveScreenshot(window, "0-before");

    QTest::mouseClick(button(window, "Uninstall"), Qt::LeftButton);
    EXPECT_EQ(quits.count(), 0);
    EXPECT_EQ(controller.problemPaths(), QStringList{KRInstallLayout::desktopEntryFile()});
    auto* list = window->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), KRInstallLayout::desktopEntryFile());
    EXPECT_FALSE(button(window, "Uninstall")->isVisible());
    EXPECT_FALSE(QFileInfo::exists(Paths::location(Paths::ProgramsFolder)));
    saveScreenshot(window, "1-problem-paths");

    QTest::mouseClick(button(window, "OK"), Qt::LeftButton);
    EXPECT_EQ(quits.count(), 1);
    EXPECT_EQ(m_alerts, QStringList());
}

TEST_F(UninstallerWindow, ACleanRunQuitsAtOnceAndAMissingRecordIsShownFirst)
{
    install();
    {
        UninstallerController controller;
        QSignalSpy quits(&controller, &UninstallerController::quitRequested);
        controller.onUninstall();
        EXPECT_EQ(quits.count(), 1);
        EXPECT_FALSE(QFileInfo::exists(KRInstallLayout::recordFile()));
    }
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    controller.onUninstall();
    EXPECT_EQ(m_alerts, QStringList{"Kavro Uninstaller | Information required by the Kavro Uninstaller cannot be "
                                    "found. Uninstallation cannot continue."});
    EXPECT_EQ(quits.count(), 1);
}

TEST_F(UninstallerWindow, ClosingAsksAndNoKeepsEverything)
{
    install();
    const QMap<QString, QString> installed = treeOf(m_root);
    UninstallerController controller;
    QSignalSpy quits(&controller, &UninstallerController::quitRequested);
    controller.window()->show();
    m_answers = {1};
    controller.window()->close();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(quits.count(), 0);
    m_answers = {0};
    controller.window()->close();
    EXPECT_EQ(quits.count(), 1);
    EXPECT_EQ(m_alerts, (QStringList{"Kavro Uninstaller | Quit Uninstaller?", "Kavro Uninstaller | Quit Uninstaller?"}));
    EXPECT_EQ(treeDifference(treeOf(m_root), installed), QStringList());
}
