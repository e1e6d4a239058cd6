// The Window menu under Xvfb and its window manager: it lists the client's open windows of
// their own, minimized ones too, in the order they were first shown, leaves out dialogs (they
// stay in front of their window) and closed windows, and its item brings a minimized window
// back with the focus.
#include "client/shell/KRApplication.h"
#include "client/shell/KRWindowsMenu.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The menu's items as it opens: texts, "-" for a separator.
QStringList itemsOf(QMenu& menu)
{
    emit menu.aboutToShow();
    QStringList texts;
    for (const QAction* item : menu.actions())
        texts.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return texts;
}

TEST(KRWindowsMenuTest, ListsTheOpenWindowsOfTheirOwnAndBringsOneBackFromTheTaskBar)
{
    KAVRO_REQUIRE_XVFB();
    KRApplication* application = KRApplication::getInstance();
    QWidget main;
    main.setWindowTitle(QStringLiteral("Kavro"));
    application->setMainWindow(&main);
    QMenu menu;
    menu.addAction(QStringLiteral("Kavro"));
    KRWindowsMenu windowsMenu(&menu);
    EXPECT_EQ(itemsOf(menu), QStringList{"Kavro"});

    QWidget problems(nullptr, Qt::Window);
    problems.setWindowTitle(QStringLiteral("Problems & Files"));
    QWidget logs(nullptr, Qt::Window);
    logs.setWindowTitle(QStringLiteral("Logs"));
    QDialog panel;
    panel.setWindowTitle(QStringLiteral("Panel"));
    QWidget closed(nullptr, Qt::Window);
    closed.setWindowTitle(QStringLiteral("Closed"));
    for (QWidget* window : {&main, &problems, &logs, static_cast<QWidget*>(&panel), &closed}) {
        window->setGeometry(100, 100, 300, 200);
        window->show();
        ASSERT_TRUE(waitForWindowExposed(window)) << window->windowTitle().toStdString();
    }
    closed.close();
    // Activated last, the logs window keeps its place after the one shown first.
    logs.activateWindow();
    ASSERT_TRUE(waitForWindowActive(&logs));
    const QStringList listed{"Kavro", "-", "Problems && Files", "Logs"};
    EXPECT_EQ(itemsOf(menu), listed);

    problems.showMinimized();
    ASSERT_TRUE(waitFor([&] { return problems.isMinimized(); }, 10000));
    EXPECT_EQ(itemsOf(menu), listed);
    menu.actions().at(2)->trigger();
    EXPECT_TRUE(waitFor([&] { return !problems.isMinimized() && problems.isActiveWindow(); }, 10000));

    logs.close();
    EXPECT_EQ(itemsOf(menu), (QStringList{"Kavro", "-", "Problems && Files"}));
    problems.close();
    EXPECT_EQ(itemsOf(menu), QStringList{"Kavro"});
    application->setMainWindow(nullptr);
}

} // namespace
