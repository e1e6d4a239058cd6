/*
 * Exercises a single share row on its own, without the tab that normally holds it. Values go in
 * through the row controller's setters and are checked on the details view or header that the
 * controller hands out. The checks cover which lines are visible, how they stack, and how a long
 * recipient list is cut and expanded. The last test instead puts controllers into nodes and reads
 * them back.
 */
#include "client/controls/KRTextField.h"
#include "client/sharing/KRShareController.h"
#include "client/sharing/KRShareDetailsView.h"
#include "client/sharing/KRShareNode.h"
#include "client/views/KRCommonShareHeaderView.h"
#include "client/views/KRCommonUserController.h"
#include "testing/QtPrinters.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Fixes the width at 500 and leaves the height as it is, so that wrapping and cutting of texts do
// not depend on a default width. Tests keep the returned pointer while they use the views reached
// through it.
std::shared_ptr<KRShareController> wideRow()
{
    std::shared_ptr<KRShareController> row = KRShareController::controller();
    row->getView()->resize(500, row->getView()->height());
    return row;
}

} // namespace

TEST(KRShareRows, LinesStayHiddenUntilSetAndOnlyTheSynchronisedLineHidesAgain)
{
    std::shared_ptr<KRShareController> row = wideRow();
    KRShareDetailsView* details = row->shareDetailsView();
    // isHidden() tells whether a widget was itself hidden, so it works here although the row is
    // never put on screen; isVisible() would be false for every line.
    for (KRTextField* line : {details->folderStatusText(), details->enclosingFolderText(), details->lastChangedText(),
                              details->shareUsersText(), details->synchronizedStatusText()})
        EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(details->allNamesButton()->isHidden());

    // Nothing given changes nothing.
    row->setShareUserList({});
    row->setEnclosingFolderOn(QString());
    row->setLastChanged(QDateTime());
    EXPECT_TRUE(details->shareUsersText()->isHidden());
    EXPECT_TRUE(details->enclosingFolderText()->isHidden());
    EXPECT_TRUE(details->lastChangedText()->isHidden());

    row->setSynchronizedStatus(QStringLiteral("/home/ann/Shared/Photos"));
    EXPECT_FALSE(details->synchronizedStatusText()->isHidden());
    EXPECT_TRUE(details->synchronizedStatusText()->displayedText().contains(QStringLiteral("/home/ann/Shared/Photos")));
    // An empty path takes back a line that is already visible, whereas the empty values above went
    // to lines that were still hidden.
    row->setSynchronizedStatus(QString());
    EXPECT_TRUE(details->synchronizedStatusText()->isHidden());

    // The lines stack in their tag order: size, folder, last change, recipients.
    row->setShareUserList({QStringLiteral("Bob")});
    // The setters run in an order other than the displayed one, so the positions below cannot
    // simply follow the order of calls.
    row->setLastChanged(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
    row->setFolderStatus(2048);
    row->setEnclosingFolderOn(QStringLiteral("/home/ann/Photos"));
    EXPECT_LT(details->folderStatusText()->y(), details->enclosingFolderText()->y());
    EXPECT_LT(details->enclosingFolderText()->y(), details->lastChangedText()->y());
    EXPECT_LT(details->lastChangedText()->y(), details->shareUsersText()->y());
}

TEST(KRShareRows, RecipientNamesAreShownAsTheyAre)
{
    std::shared_ptr<KRShareController> row = wideRow();
    // "%s" and "%n" would be altered if the joined names went through a formatting or
    // plural-translation step.
    row->setShareUserList({QStringLiteral("100%s %n Club"), QStringLiteral("Bob")});
    EXPECT_TRUE(row->shareDetailsView()->shareUsersText()->displayedText().contains(QStringLiteral("100%s %n Club, Bob")));
}

TEST(KRShareRows, TheAllNamesButtonShowsOnlyWhenTheListIsCutAndTogglesBack)
{
    std::shared_ptr<KRShareController> row = wideRow();
    KRShareDetailsView* details = row->shareDetailsView();
    row->setShareUserList({QStringLiteral("Bob")});
    row->refreshDetailsView();
    EXPECT_TRUE(details->allNamesButton()->isHidden());

    QStringList many;
    // Sixty names of 18 or 19 characters, joined by ", ", give over 1200 characters, far more than
    // the short single-name list that needed no button.
    for (int i = 0; i < 60; ++i)
        many.append(QStringLiteral("Recipient number %1").arg(i));
    row->setShareUserList(many);
    row->refreshDetailsView();
    EXPECT_FALSE(details->allNamesButton()->isHidden());
    const QString showTitle = details->allNamesButton()->text();
    const int cutHeight = details->shareUsersText()->height();
    const int cutRowHeight = row->getView()->height();

    details->onAllNamesButton();
    // The flag describes what the button offers next, not what is on display: it is false while
    // the full list is shown.
    EXPECT_FALSE(details->isShowAllNames());
    EXPECT_NE(details->allNamesButton()->text(), showTitle);
    EXPECT_GT(details->shareUsersText()->height(), cutHeight);
    EXPECT_GT(row->getView()->height(), cutRowHeight);

    details->onAllNamesButton();
    EXPECT_TRUE(details->isShowAllNames());
    EXPECT_EQ(details->allNamesButton()->text(), showTitle);
    // Exact equality matters here: a height that drifts with every toggle would pass a mere
    // "smaller than" check.
    EXPECT_EQ(details->shareUsersText()->height(), cutHeight);
    EXPECT_EQ(row->getView()->height(), cutRowHeight);
}

TEST(KRShareRows, ProgressReportsKeepTheHeaderWhole)
{
    // Every progress report sets the row's font size again.
    std::shared_ptr<KRShareController> row = wideRow();
    row->setShareName(QStringLiteral("Holiday Photos"));
    row->setFontSize(10);
    const int header = row->headerView()->height();
    // Guards the comparison below, which a collapsed header would also satisfy.
    EXPECT_GT(header, 10);
    row->setIsProgressHidden(false);
    row->setFontSize(10);
    row->setFontSize(10);
    EXPECT_EQ(row->headerView()->height(), header);
}

TEST(KRShareRows, ANodeKeepsTheControllerOfItsKind)
{
    KRShareNodePtr heading = KRShareNode::node();
    heading->setShareCreatedByViewController(KRCommonUserController::controller());
    EXPECT_TRUE(heading->getShareCreatedByViewController());
    EXPECT_FALSE(heading->getShareController());

    KRShareNodePtr share = KRShareNode::node();
    std::shared_ptr<KRShareController> row = KRShareController::controller();
    share->setShareController(row);
    EXPECT_EQ(share->getShareController(), row);
    // A fresh row counts as an upload until a report says otherwise.
    EXPECT_TRUE(row->isDoingUpload());
    EXPECT_FALSE(share->getShareCreatedByViewController());
}
