// The Sharing tab's page on a real X server: shares grouped under their creators' headings,
// one share with its upload in progress, and the full recipient list; screenshots of each.
#include "client/browser/tests/BrowserFixture.h"
#include "client/testing/TabScopeFixture.h"
#include "client/controls/KRTextField.h"
#include "client/sharing/KRShareController.h"
#include "client/sharing/KRShareDetailsView.h"
#include "client/sharing/KRShareTabController.h"
#include "client/testing/XvfbTestEnvironment.h"
#include "client/views/KRCommonShareHeaderView.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "platform/AddressBook.h"
#include "testing/WaitFor.h"
#include "testing/WindowWaits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

void screenshot(QWidget* window, const QString& name)
{
    const QString folder = QStringLiteral(KAVRO_BINARY_DIR "/artefacts/Kavro");
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

ShareInfo share(const QString& id, const QString& name, const QString& creator, const QStringList& users,
                const QStringList& remote = {})
{
    ShareInfo s = records::share(id, name, creator, 1, 0);
    s.setLocalUsers(users);
    s.setRemoteUsers(remote);
    // 5 * 1024 * 1024 is 5242880 bytes. Size and date are fixed so that the page doesn't vary with
    // the day of the run.
    s.setSize(5 * 1024 * 1024);
    s.setLastChange(QDateTime(QDate(2026, 12, 1), QTime(10, 15)));
    return s;
}

} // namespace

class ShareTabWindowTest : public BrowserTest {};

TEST_F(ShareTabWindowTest, SharesGroupedByCreatorWithOneInProgress)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.path() + "/contacts");
    QFile card(folder.path() + "/contacts/team.vcf");
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\nVERSION:3.0\nUID:jo\nN:Olsen;Jo\nEMAIL:jo@example.com\nEND:VCARD\n");
    // The card must be on disk before the address book is created on its folder.
    card.close();
    // The tab is given a pointer to this book, so the book is declared first and outlives it.
    AddressBook book({folder.path() + "/contacts"});

    service->presentUser = records::user("u1", "Ann", "c1");
    service->presentClient = records::client("c1", "Ann's Desktop");
    service->localUsers = {codableVariant(records::user("u1", "Ann", "c1")), codableVariant(records::user("u2", "Bob", "c2"))};
    service->clients = {codableVariant(records::client("c1", "Ann's Desktop")),
                        codableVariant(records::client("c2", "Bob's Laptop"))};
    // "s1" and "s3" have a subscription with a local path. "s2" has none and is still expected to
    // get a row.
    service->subscriptions = {codableVariant(records::subscription("sub1", "s1", "mon-s1", 0, "/home/ann/Documents")),
                              codableVariant(records::subscription("sub2", "s3", "mon-s3", 2, "/home/ann/From Bob"))};
    service->shares = {codableVariant(share("s1", "Documents", "u1", {"u2"}, {"jo@example.com"})),
                       codableVariant(share("s2", "Holiday Photos", "u1", {"u2"})),
                       codableVariant(share("s3", "Band Recordings", "u2", {"u1"}))};

    KRShareTabController tab(nullptr, &book);
    QWidget* page = tab.page();
    page->resize(960, 560);
    page->show();
    // The visibility and height checks further down mean something only once the page is really on
    // the screen.
    ASSERT_TRUE(waitForWindowExposed(page));
    // Declared after the tab, so it is destroyed while the tab still exists.
    TabScopeFixture shown;
    shown.show(tab, KRTab::Sharing);
    // Child 1 is the heading of "u2", and opening it gives "s3" a row. The shares of "u1" are
    // expected below without such a call.
    tab.expandNode(tab.rootNode()->childAtIndex(1).get());

    // The upload names both the user and the share, so it has to reach the row of "s2" and leave
    // "s1" without a progress bar.
    KRFolderTransferInformation upload;
    upload.setUserId(QStringLiteral("u1"));
    upload.setShareId(QStringLiteral("s2"));
    upload.setFolderSize(1000);
    upload.setCompletedBytes(420);
    tab.uploadProgressForFolder(upload);
    tab.selectFoldersRow(1);

    KRGroupingOutlineView* outline = tab.sharesOutlineView();
    QStringList rows;
    for (int row = 0; row < outline->numberOfRows(); ++row)
        rows << tab.nodeAtRow(row)->getId().toString();
    // Two headings and three shares make five rows. The next lines rely on this order: row 1 is
    // "s1" and row 2 is "s2".
    EXPECT_EQ(rows, (QStringList{"u1", "s1", "s2", "u2", "s3"}));
    const KRShareController* documents = tab.nodeAtRow(1)->getShareController().get();
    const KRShareController* photos = tab.nodeAtRow(2)->getShareController().get();
    // The row views appear only as events are processed, so wait for both before reading their
    // state.
    ASSERT_TRUE(waitFor([&] { return documents->getView()->isVisible() && photos->getView()->isVisible(); }));
    EXPECT_FALSE(photos->isProgressHidden());
    // 420 of 1000 bytes is 42 percent.
    EXPECT_EQ(photos->progress(), 42.0);
    EXPECT_TRUE(documents->isProgressHidden());
    // Web recipients are named from the address book, local ones by their user names.
    EXPECT_TRUE(static_cast<KRShareDetailsView*>(documents->detailsView())->shareUsersText()->displayedText().contains(
        QStringLiteral("Bob")));
    // qWait() keeps processing events, so pending layout work can finish before the heights are
    // compared and the picture is taken.
    QTest::qWait(testBudget(100));
    // The row in progress keeps its header: name and bar.
    EXPECT_EQ(photos->headerView()->height(), documents->headerView()->height());
    screenshot(page, QStringLiteral("SharingTab-GroupedByCreator"));

    // The cast isn't checked at run time: it relies on the tab's rows using this class for their
    // details.
    KRShareDetailsView* documentsDetails = static_cast<KRShareDetailsView*>(documents->detailsView());
    QStringList many;
    // Forty long names are more than the recipient line can show, which is what brings up the
    // button for the full list.
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("Member %1 of the choir").arg(i);
    // The const comes only from the pointers declared above, not from the controllers, so casting
    // it away is allowed. The new list reaches the view through refreshDetailsView().
    const_cast<KRShareController*>(documents)->setShareUserList(many);
    const_cast<KRShareController*>(documents)->refreshDetailsView();
    // isHidden() tells whether the button itself was hidden, whatever the state of its parents. It
    // has to be offered before the click can do anything.
    ASSERT_FALSE(documentsDetails->allNamesButton()->isHidden());
    QTest::mouseClick(documentsDetails->allNamesButton(), Qt::LeftButton);
    EXPECT_FALSE(documentsDetails->isShowAllNames());
    QTest::qWait(testBudget(100));
    screenshot(page, QStringLiteral("SharingTab-AllRecipientNames"));
    // The tab is taken out of its shown state while it, its page and the book are all still alive.
    shown.hide();
}
