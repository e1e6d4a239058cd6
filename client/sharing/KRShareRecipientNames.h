#pragma once

#include "core/records/ShareInfo.h"
#include "platform/AddressBook.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The names a share row shows for a share's recipients: the computers and local users of
// the appliance by name, and web recipients by the name the user's address book gives
// their address. Keeps the Sharing tab's copy of the address book's people: taken whole
// at each full refresh of the tab, patched by the book's changes while the tab is shown.
// Main thread only.
class KRShareRecipientNames : public QObject {
public:
    explicit KRShareRecipientNames(AddressBook* addressBook, QObject* parent = nullptr);
    ~KRShareRecipientNames() override;

    // The tab's caches of the appliance's computers (ClientInfo) and local users (UserInfo).
    void setAllClients(const QVariantList& clients) { m_allClients = clients; }
    void setLocalUsers(const QVariantList& users) { m_localUsers = users; }

    QStringList getUsersOfShare(const ShareInfo& share) const;
    QString getNameFromEmail(const QString& email) const;
    void loadDataFromAddressBook();
    // A change without its record lists (nothing) reloads every contact.
    void contactsChanged(const std::optional<AddressBook::Change>& change);
    // From the tab's showing to its hiding.
    void startObservingContacts();
    void stopObservingContacts();

    // Nothing until the first load.
    const std::optional<QList<AddressBook::Person>>& getContacts() const { return m_contacts; }

private:
    AddressBook* m_theAddressBook;
    std::optional<QList<AddressBook::Person>> m_contacts;
    QVariantList m_allClients;
    QVariantList m_localUsers;
    QMetaObject::Connection m_observation;
};
