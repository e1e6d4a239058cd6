// Tab switches reach each tab controller's hooks for its own tag only, and the count of
// outstanding service requests never goes below zero.
#include "client/shell/KRBaseTabController.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class RecordingTab : public KRBaseTabController {
public:
    explicit RecordingTab(int tag) : m_tag(tag) {}
    int getTabItemIdentifier() const override { return m_tag; }
    void itemWillBeSelected() override { hooks.append(QStringLiteral("selected")); }
    void itemWillBeDeselected() override { hooks.append(QStringLiteral("deselected")); }
    void updateCommStatus() override { statusShown.append(numRequests()); }

    QStringList hooks;
    QList<int> statusShown;

private:
    int m_tag;
};

// What the main controller posts at a switch to that tab.
void switchTo(const QVariant& tag)
{
    NotificationCenter::defaultCenter()->postNotification(kTabItemWillBeDeselected, nullptr);
    QVariantMap userInfo;
    if (tag.isValid())
        userInfo.insert(kTabIdentifierKey, tag);
    NotificationCenter::defaultCenter()->postNotification(kTabItemWillBeSelected, nullptr, userInfo);
}

TEST(KRBaseTabControllerTest, EachTabFollowsTheSwitchesToAndFromItsOwnTag)
{
    RecordingTab backup(KRBackupTabIdentifier);
    RecordingTab status(KRStatusTabIdentifier);
    RecordingTab untagged(-1);

    struct Step {
        QVariant tag;
        QStringList backupHooks;
        bool backupSelected;
    };
    const QList<Step> steps{
        {KRBackupTabIdentifier, {"selected"}, true},
        // The same tab chosen again is deselected and selected anew.
        {KRBackupTabIdentifier, {"deselected", "selected"}, true},
        {KRStatusTabIdentifier, {"deselected"}, false},
        {KRActivityTabIdentifier, {}, false},
        {-1, {}, false},
        {QVariant(), {}, false},
        {QString::number(KRBackupTabIdentifier), {"selected"}, true},
    };
    for (const Step& step : steps) {
        backup.hooks.clear();
        switchTo(step.tag);
        EXPECT_EQ(backup.hooks, step.backupHooks) << step.tag.toString().toStdString();
        EXPECT_EQ(backup.isTabItemSelected(), step.backupSelected) << step.tag.toString().toStdString();
    }
    EXPECT_EQ(status.hooks, (QStringList{"selected", "deselected"}));
    EXPECT_TRUE(untagged.hooks.isEmpty());
    EXPECT_FALSE(untagged.isTabItemSelected());
}

TEST(KRBaseTabControllerTest, TheRequestCountStopsAtZero)
{
    RecordingTab tab(KRStatusTabIdentifier);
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
