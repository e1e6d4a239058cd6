// The appliance rows and the Discovery tab's two pages: sorting by name, the row's texts,
// the list's selection and keys, and the information page's sub-pages.
#include "DiscoveryTestSupport.h"

#include "client/controls/KRShadowTextField.h"
#include "client/controls/NSCatTextField.h"
#include "client/discovery/KRDiscoveryInfoController.h"
#include "client/discovery/KRDromoListView.h"
#include "client/discovery/KRDromoNode.h"
#include "client/discovery/KRDromoView.h"
#include "client/discovery/KRDromoViewController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Reads the names back through each child's configuration in child order, so the result shows the
// order the last sort left. The cast is unchecked: every child of root has to be a KRDromoNode.
QStringList names(const KRDromoNodePtr& root)
{
    QStringList shown;
    for (int i = 0; i < root->childrenCount(); ++i)
        shown.append(std::static_pointer_cast<KRDromoNode>(root->childAtIndex(i))->getKavroConfiguration()->getHumanName());
    return shown;
}

}

// Sorts five names that mix capitals and small letters. By letters alone the order is alpha,
// ALPHA2, the two spellings of bravo, then Charlie; a sort by character code would put all
// capitals first and end with bravo.
TEST(KRDromoRowsTest, RowsSortByNameWithoutRegardToCase)
{
    KRDromoNodePtr root = KRDromoNode::node();
    for (const char* name : {"Bravo", "alpha", "Charlie", "ALPHA2", "bravo"})
        root->addChild(KRDromoNode::buildRow(appliance(QString::fromLatin1(name), QString::fromLatin1(name))));
    root->sortByDromoName(true);
    const QStringList sorted = names(root);
    // Only the first two and the last place are checked by text. Bravo and bravo compare equal, so
    // the test doesn't fix which of them comes first.
    EXPECT_EQ(sorted.mid(0, 2), (QStringList{"alpha", "ALPHA2"}));
    EXPECT_EQ(sorted.last(), QStringLiteral("Charlie"));
    // Names that differ only in case compare equal.
    EXPECT_EQ(std::static_pointer_cast<KRDromoNode>(root->childAtIndex(2))
                  ->dromoNameSorting(std::static_pointer_cast<KRDromoNode>(root->childAtIndex(3))),
              0);
    // Sorted: a second pass changes nothing until the node is marked dirty.
    EXPECT_FALSE(root->isSortDirty());
    // This asks for the opposite direction on a clean node, and the ascending order still stands:
    // a new direction alone does not start a sort.
    root->sortByDromoName(false);
    EXPECT_EQ(names(root), sorted);
    // With the node dirty the same call takes effect, and Charlie moves from last to first.
    root->setNodeDirty(true);
    root->sortByDromoName(false);
    EXPECT_EQ(names(root).first(), QStringLiteral("Charlie"));
}

// Follows one row from its record to its labels, then feeds it a second record in which the
// address is missing.
TEST(KRDromoRowsTest, TheRowShowsNameAddressAndSerialAsTheyAreAndCutsALongNameAtItsEnd)
{
    // One string serves two checks: its tags must stay visible as characters, and its length must
    // overflow the row.
    const QString longName = QStringLiteral("<b>The appliance in the cellar under the stairs behind the boiler</b>");
    KRDromoNodePtr node = KRDromoNode::buildRow(appliance(QStringLiteral("KVB-0042"), longName, QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(node);
    KRDromoViewController* row = node->getDromoViewController();
    EXPECT_EQ(node->getId().toString(), QStringLiteral("KVB-0042"));
    EXPECT_EQ(node->getView(), row->getView());
    EXPECT_TRUE(row->optionsButton()->isHidden());
    QWidget* view = row->getView();
    // The name does not fit in 260 pixels, so the label's own text ends in the ellipsis U+2026.
    // That is why the whole name is read through fullStringValue and not through text().
    view->resize(260, 90);
    view->show();
    // Keys stand for their texts in the tests: the formats append their value.
    EXPECT_EQ(NSCatTextField::fullStringValue(row->nameField()), longName);
    EXPECT_EQ(row->nameField()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->nameField()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(row->ipField()->text(), QStringLiteral("IP address: 10.1.2.3"));
    EXPECT_EQ(row->idField()->text(), QStringLiteral("Serial number: KVB-0042"));
    EXPECT_EQ(row->ipField()->textFormat(), Qt::PlainText);

    // A changed record shows; a missing value leaves its line as it was.
    KRKavroConfiguration changed = appliance(QStringLiteral("KVB-0042"), QStringLiteral("Den"), QString());
    node->updateRow(changed);
    EXPECT_EQ(NSCatTextField::fullStringValue(row->nameField()), QStringLiteral("Den"));
    EXPECT_EQ(row->ipField()->text(), QStringLiteral("IP address: 10.1.2.3"));
    // The node keeps the new record whole, missing address included, even though the address label
    // still shows 10.1.2.3. After such an update, read the address from the configuration, not
    // from the label.
    EXPECT_TRUE(node->getKavroConfiguration()->isEqual(changed));
}

// Drives a list of three rows with real mouse and key events, then changes the node tree under it.
// The counters and the spy are set up before the events, so that each step can be accounted for at
// the end.
TEST(KRDromoRowsTest, TheListSelectsOneRowByClickOrArrowAndPassesReturnAndDoubleClicksOn)
{
    KRDromoNodePtr root = KRDromoNode::node();
    for (const char* serial : {"S-1", "S-2", "S-3"})
        root->addChild(KRDromoNode::buildRow(appliance(QString::fromLatin1(serial), QString::fromLatin1(serial))));
    KRDromoListView list;
    list.setRootNode(root);
    list.resize(300, 400);
    list.show();
    int enters = 0;
    int doubles = 0;
    list.setEnterDelegate([&] { ++enters; });
    list.setDoubleAction([&] { ++doubles; });
    QSignalSpy changes(&list, &KRDromoListView::selectionDidChange);
    list.reloadData();
    ASSERT_EQ(list.numberOfRows(), 3);
    // -1 stands for no selection; loading rows does not select one.
    EXPECT_EQ(list.selectedRow(), -1);

    QWidget* second = list.itemAtRow(1)->getView();
    // The click goes to a label inside the row, not to the row's own view, so this also checks
    // that child widgets do not swallow the event.
    QTest::mouseClick(second->findChild<QLabel*>(QStringLiteral(""), Qt::FindChildrenRecursively), Qt::LeftButton);
    EXPECT_EQ(list.selectedRow(), 1);
    EXPECT_EQ(list.clickedRow(), 1);
    EXPECT_EQ(static_cast<KRDromoView*>(second)->getHighlighted() != 0, true);
    QTest::mouseDClick(second, Qt::LeftButton);
    EXPECT_EQ(doubles, 1);
    QTest::keyClick(&list, Qt::Key_Down);
    // The first Down moves from row 1 to row 2. The second finds row 2 to be the last and stays
    // there, without wrapping to row 0.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), 2);
    // Qt has separate codes for the main Return key and the keypad's Enter; both must reach the
    // enter delegate, hence a count of two.
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Enter);
    EXPECT_EQ(enters, 2);
    // The two changes are -1 to 1 by the click and 1 to 2 by the first Down. The double-click on
    // the selected row, the Down at the end and the Return keys add none.
    EXPECT_EQ(changes.count(), 2);

    // The selection survives a reload while its row exists, and goes when it does not.
    list.reloadData();
    EXPECT_EQ(list.selectedRow(), 2);
    // The row is taken out of the node tree, and the reload brings the list in line with it: index
    // 2 no longer exists among two rows.
    root->removeChild(root->childAtIndex(2));
    list.reloadData();
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(list.numberOfRows(), 2);
}

// Walks one controller through its states in sequence. No call here picks a sub-page directly:
// each setter switches to the page it belongs to, so the order of the calls matters.
TEST(KRDromoRowsTest, TheInformationPageShowsEachSubPageWithItsTexts)
{
    std::unique_ptr<KRDiscoveryInfoController> info = KRDiscoveryInfoController::controller();
    ASSERT_TRUE(info);
    info->getView()->resize(500, 300);
    // Qt reports a child as invisible while its window is hidden, so the page must be shown before
    // the isVisible checks mean anything.
    info->getView()->show();

    info->setProgressPercentage(40);
    EXPECT_EQ(info->selectedSubPage(), QStringLiteral("Connecting"));
    EXPECT_EQ(info->progress()->value(), 40);
    EXPECT_TRUE(info->connectingInfo()->isVisible());
    EXPECT_FALSE(info->connectingError()->isVisible());
    EXPECT_FALSE(info->cannotConnectHelpButton()->isVisible());

    // The appliance's name is shown as text, never as markup.
    info->setConnectingErrorDevice(QStringLiteral("<i>Den</i>."));
    info->setConnectingErrorMessage(QStringLiteral("Make sure the appliance is turned on and connected to your network, then try again."));
    // The brackets come back as entities, so the label draws the tags as typed. The full stop
    // belongs to the string passed in.
    EXPECT_TRUE(info->cannotConnectInfo()->text().contains(QStringLiteral("&lt;i&gt;Den&lt;/i&gt;.")));
    EXPECT_TRUE(info->cannotConnectInfo()->text().contains(QStringLiteral("Kavro cannot connect to ")));
    EXPECT_EQ(info->connectingError()->text(), QStringLiteral("Make sure the appliance is turned on and connected to your network, then try again."));
    EXPECT_TRUE(info->connectingError()->isVisible());
    EXPECT_TRUE(info->cannotConnectHelpButton()->isVisible());
    EXPECT_FALSE(info->connectingInfo()->isVisible());
    // Progress after a failure hides the failure again.
    info->setProgressPercentage(60);
    EXPECT_FALSE(info->connectingError()->isVisible());
    EXPECT_FALSE(info->cannotConnectInfo()->isVisible());
    EXPECT_TRUE(info->connectingInfo()->isVisible());

    // The first argument picks the page: false gives UpdateNoURL, true gives UpdateURL. The other
    // three fill the sentence as the client's protocol, the offered ones and the appliance's name.
    info->setUpgradeRequired(false, QStringLiteral("2.1"), QStringLiteral("1.9,2.0"), QStringLiteral("Den"));
    EXPECT_EQ(info->selectedSubPage(), QStringLiteral("UpdateNoURL"));
    EXPECT_EQ(info->updateNoURLFirstTextField()->text(), QStringLiteral("This version of Kavro speaks protocol 2.1, which Den does not offer (it offers 1.9,2.0). Update Kavro to use this appliance."));
    info->setUpgradeRequired(true, QStringLiteral("2.1"), QStringLiteral("2.0"), QStringLiteral("Den"));
    EXPECT_EQ(info->selectedSubPage(), QStringLiteral("UpdateURL"));

    info->incrementRescanProgress(0);
    EXPECT_EQ(info->selectedSubPage(), QStringLiteral("Rescan"));
    EXPECT_EQ(info->rescanProgressBar()->value(), 0);
    // The argument is not a percentage: after a call with 0 left the bar empty, 5 fills it to 100.
    info->incrementRescanProgress(5);
    EXPECT_EQ(info->rescanProgressBar()->value(), 100);
}

// Calls onUpdate five times, once with no location and once for each of the four, and expects a
// single link from them.
TEST(KRDromoRowsTest, UpdateOpensOnlyAWebLocationAndTheHelpButtonsTheirTopics)
{
    OpenedLinks opened;
    std::unique_ptr<KRDiscoveryInfoController> info = KRDiscoveryInfoController::controller();
    info->onUpdate(); // no location yet
    // The location comes from the appliance: a local file or another scheme never opens.
    for (const char* location : {"file:///etc/passwd", "/bin/sh", "ssh://evil/", "https://example.com/kavro.deb"}) {
        info->setUpdateUrl(QString::fromLatin1(location));
        info->onUpdate();
    }
    info->onHelp();
    info->onCannotConnectHelp();
    // The whole list is compared, so a refused location would show up as an extra entry. The two
    // buttons differ only in their topic: upgrade for onHelp, connectError for
    // onCannotConnectHelp.
    EXPECT_EQ(opened.urls,
              (QStringList{"https://example.com/kavro.deb",
                           "http://kavro.example.com/pcRedir.jsp?code=help&topic=upgrade&clientVer=2.2&clientOS=Mac",
                           "http://kavro.example.com/pcRedir.jsp?code=help&topic=connectError&clientVer=2.2&clientOS=Mac"}));
}
