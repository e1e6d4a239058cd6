// A tab controller is shown for a scope and hidden before the scope ends: its hooks run
// once each, the scope is there for both, and the count of outstanding service requests
// never goes below zero.
#include "client/shell/KRBaseTabController.h"
#include "client/testing/TabScopeFixture.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class RecordingTab : public KRBaseTabController {
public:
    void itemWillBeSelected() override { hooks.append(scope() ? QStringLiteral("selected") : QStringLiteral("selected, no scope")); }
    void itemWillBeDeselected() override { hooks.append(scope() ? QStringLiteral("deselected") : QStringLiteral("deselected, no scope")); }
    void updateCommStatus() override { statusShown.append(numRequests()); }

    QStringList hooks;
    QList<int> statusShown;
};

TEST(KRBaseTabControllerTest, ATabIsShownForItsScopeAndHiddenOnceBeforeItEnds)
{
    RecordingTab backup;
    RecordingTab status;
    TabScopeFixture window;

    window.show(backup, KRTab::BackupRestore);
    EXPECT_TRUE(backup.isTabItemSelected());
    EXPECT_EQ(backup.scope(), window.scope());
    // The same tab chosen again is hidden and shown anew.
    window.show(backup, KRTab::BackupRestore);
    window.show(status, KRTab::Status);
    EXPECT_FALSE(backup.isTabItemSelected());
    EXPECT_EQ(backup.scope(), nullptr);
    window.hide();
    // Hiding a hidden tab does nothing.
    backup.hide();
    EXPECT_EQ(backup.hooks, (QStringList{"selected", "deselected", "selected", "deselected"}));
    EXPECT_EQ(status.hooks, (QStringList{"selected", "deselected"}));
}

TEST(KRBaseTabControllerTest, TheRequestCountStopsAtZero)
{
    RecordingTab tab;
    tab.statusDecRequests(); // at 0: nothing, not even a status update
    tab.statusIncRequests();
    tab.statusIncRequests();
    tab.statusDecRequests();
    tab.statusResetRequests();
    tab.statusDecRequests();
    EXPECT_EQ(tab.statusShown, (QList<int>{1, 2, 1, 0}));
    EXPECT_EQ(tab.numRequests(), 0);
}

} // namespace
