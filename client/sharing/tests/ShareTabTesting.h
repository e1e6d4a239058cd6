/*
 * Fills the recording service with three users and their computers, runs the tab on top of it, and
 * reads the tab's outline back as strings and row numbers that a test can compare. A test builds
 * its records with share() and passes them to shownTab(), which loads the service before it
 * creates and shows the tab. It then asks the tab for rows(), rowOf() or rowController(). The
 * selected panel is a plain field of the tab subclass, so a test switches it without moving any
 * widget focus.
 */
#pragma once

// The Sharing tab over the browser's recording service: the present user "u1" on computer
// "c1", another user "u2" on "c2", a third "u3" on "c3", and the tab's page built
// offscreen with the panel that has the focus set by the test.

#include "client/browser/tests/BrowserFixture.h"
#include "client/testing/TabScopeFixture.h"
#include "client/sharing/KRShareController.h"
#include "client/sharing/KRShareTabController.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/views/KRDetailsController.h"
#include "client/views/KRDetailsOutlineView.h"
#include "client/views/KRNodeTreeModel.h"
#include "client/shell/KRMainMenu.h"
#include "platform/AddressBook.h"

#include <QTemporaryDir>

class ShareTab : public KRShareTabController {
public:
    // Calling page() here builds the page at once, before the row helpers below reach for
    // sharesOutlineView().
    explicit ShareTab(AddressBook* book) : KRShareTabController(nullptr, book) { page(); }
    int selectedPanel() const override { return panel; }
    int panel = 1;
    using KRShareTabController::m_clientSubscriptions;
    using KRShareTabController::m_lastExpandedUsers;
    using KRShareTabController::m_selectedRowInFoldersPanel;
    using KRShareTabController::m_otherUsersBackups;

    // The rows as shown: "user:<id>" for a heading ("+" when expanded), the share id for a share.
    QStringList rows() const
    {
        QStringList shown;
        for (int row = 0; row < sharesOutlineView()->numberOfRows(); ++row) {
            const KRShareNode* node = nodeAtRow(row);
            // A node without share info is taken for a user's heading, so an expanded "u1" holding
            // "s1" reads as "user:u1+", "s1".
            if (node->shareInfo())
                shown << node->shareInfo()->getId();
            else
                shown << QStringLiteral("user:") + node->getId().toString() + (isNodeExpanded(node) ? "+" : "");
        }
        return shown;
    }
    int rowOf(const QString& id) const
    {
        // Bare node ids are compared, so a heading is found by "u2" and not by the "user:u2" that
        // rows() prints. Row numbers shift when a heading opens or closes, so look them up again
        // after that.
        for (int row = 0; row < sharesOutlineView()->numberOfRows(); ++row)
            if (nodeAtRow(row)->getId().toString() == id)
                return row;
        return -1;
    }
    KRShareController* rowController(const QString& shareId) const
    {
        const KRShareNode* node = nodeAtRow(rowOf(shareId));
        // The pointer is borrowed: it lasts only while something else owns the controller.
        return node ? node->getShareController().get() : nullptr;
    }
};

class ShareTabTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        book = std::make_unique<AddressBook>(QStringList{contacts.path()});
        service->presentUser = records::user("u1", "Ann", "c1");
        service->presentClient = records::client("c1", "Ann's Desktop");
        service->localUsers = {codableVariant(records::user("u1", "Ann", "c1")),
                               codableVariant(records::user("u2", "Bob", "c2")),
                               codableVariant(records::user("u3", "Cid", "c3"))};
        service->clients = {codableVariant(records::client("c1", "Ann's Desktop")),
                            codableVariant(records::client("c2", "Bob's Laptop")),
                            codableVariant(records::client("c3", "Cid's Tower"))};
    }
    // A share of a creator, received by local users and computers.
    static ShareInfo share(const QString& id, const QString& creator, qint32 type = 1, qint32 permission = 0,
                           const QStringList& users = {}, const QStringList& clients = {})
    {
        // The share's name is its id in upper case, so "s1" is named "S1".
        ShareInfo s = records::share(id, id.toUpper(), creator, type, permission);
        s.setLocalUsers(users);
        s.setLocalClients(clients);
        return s;
    }
    std::unique_ptr<ShareTab> shownTab(const QList<ShareInfo>& shares)
    {
        // Clearing first makes a second call within one test replace the earlier shares instead of
        // adding to them.
        service->shares.clear();
        for (const ShareInfo& s : shares)
            service->shares.append(codableVariant(s));
        auto tab = std::make_unique<ShareTab>(book.get());
        show(*tab);
        return tab;
    }
    void show(ShareTab& tab) { shown.show(tab, KRTab::Sharing); }
    void hide() { shown.hide(); }

    QTemporaryDir contacts;
    // Members are destroyed in reverse order, so the address book goes before the directory it was
    // given.
    std::unique_ptr<AddressBook> book;
    TabScopeFixture shown;
};
