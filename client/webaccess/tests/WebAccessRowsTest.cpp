/*
 * Checks the parts that make up a row of the outline, without a tab or a service: the node, the
 * view controller that draws its name, access sentence and icon, the menu item, and the ordering
 * of user rows. A node holds the data and its controller the widgets, and updateNode() carries the
 * one to the other.
 */
#include "WebAccessTesting.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRTextField.h"
#include "client/views/KRCommonUserController.h"
#include "client/webaccess/KRWebAccessDetailsView.h"
#include "client/webaccess/KRWebAccessMenuItem.h"
#include "client/webaccess/KRWebAccessNode.h"
#include "client/views/KRCommonShareHeaderView.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace webaccess;

TEST(WebAccessRows, NewNodesAndMenuItemsStartWithBothFlagsOff)
{
    const KRWebAccessNodePtr node = KRWebAccessNode::node();
    EXPECT_FALSE(node->getIsPresentUser());
    EXPECT_FALSE(node->getIsAccessEnabled());
    EXPECT_FALSE(node->getWebAccessViewController());
    // The unique_ptr takes over the new menu item, which has no parent here to delete it.
    std::unique_ptr<KRWebAccessMenuItem> item(KRWebAccessMenuItem::menuItem());
    EXPECT_FALSE(item->getIsAccessEnabled());
    EXPECT_FALSE(item->shareInfo());
}

TEST(WebAccessRows, FolderRowShowsTheDecodedNameAndTheAccessSentence)
{
    const KRWebAccessNodePtr node = KRWebAccessNode::node();
    node->setWebAccessViewController(KRWebAccessViewController::controller());
    node->setShareInfo(share("s1", "Tax%3F 2024", "u1"));
    // Going from on to off on the same node shows that updateNode() replaces the earlier sentence.
    // The flag has to be set before that call.
    for (const bool enabled : {true, false}) {
        node->setIsAccessEnabled(enabled);
        node->updateNode();
        const QString state = textOf("KRWebAccessViewController", enabled ? "KRWAVCEnabled" : "KRWAVCDisabled");
        EXPECT_EQ(node->getWebAccessViewController()->accessText(), QStringLiteral("Web access: ") + state);
        EXPECT_EQ(node->getWebAccessViewController()->webAccessDetailsView()->accessTextField()->stringValue(),
                  QStringLiteral("Web access: ") + state);
    }
    EXPECT_EQ(node->getWebAccessViewController()->headerView()->shareNameText()->stringValue(), QStringLiteral(":^Tax? 2024"));
}

TEST(WebAccessRows, NullImageLeavesTheIcon)
{
    const auto controller = KRWebAccessViewController::controller();
    const QImage backup = ImageFactory::getInstance()->imageFromBundle(QStringLiteral("Backup_16_16.tif"));
    // Without this check a missing picture would make both calls pass a null image, and the test
    // would prove nothing.
    ASSERT_FALSE(backup.isNull());
    controller->setWebAccessImage(backup);
    // The cache key identifies the pixmap itself, so an equal key afterwards means the icon was
    // left alone and not set again to a similar picture.
    const qint64 shown = controller->imageView()->pixmap().cacheKey();
    controller->setWebAccessImage(QImage());
    EXPECT_EQ(controller->imageView()->pixmap().cacheKey(), shown);
}

TEST(WebAccessRows, UserRowsSortTopUserFirstThenByNameThenComputer)
{
    const KRWebAccessNodePtr root = KRWebAccessNode::node();
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"u9", "zed", "Mac"}, {"u2", "bob", "Zulu"}, {"u3", "Bob", "Alpha"}, {"u4", "al", "Mac"}};
    for (const auto& [id, name, computer] : rows) {
        const KRWebAccessNodePtr node = KRWebAccessNode::node();
        node->setUserInfo(user(id, name, "c"));
        node->setClientInfo(client("c", computer));
        node->setId(QString::fromLatin1(id));
        root->addChild(node);
    }
    // u9 leads as the given top user although zed would sort last. Then al comes before both Bobs;
    // these tie because case is ignored, so the computer decides: Alpha (u3) before Zulu (u2).
    root->sortByUserCompName(true, QStringLiteral("u9"));
    QStringList order;
    for (int i = 0; i < root->childrenCount(); ++i)
        order << root->childAtIndex(i)->getId().toString();
    EXPECT_EQ(order, (QStringList{"u9", "u4", "u3", "u2"}));
}
