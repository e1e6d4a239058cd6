/*
 * Turns a share's recipient ids and addresses into display names, using the caches the tab hands
 * over and a private copy of the address book's people. Until that copy is first loaded, address
 * lookups give a null string and callers fall back to the address. Once loaded, it is patched from
 * the book's change signal between the start and stop of observing.
 */
#include "client/sharing/KRShareRecipientNames.h"

#include "client/shell/KRLocalizedFormat.h"
#include "client/sharing/KRContactNames.h"
#include "core/records/ClientInfo.h"
#include "core/records/UserInfo.h"

#include <QCoreApplication>

namespace {

QStringList textList(const QVariant& value)
{
    return value.toStringList();
}

} // namespace

KRShareRecipientNames::KRShareRecipientNames(AddressBook* addressBook, QObject* parent)
    : QObject(parent), m_theAddressBook(addressBook)
{
}

KRShareRecipientNames::~KRShareRecipientNames()
{
    stopObservingContacts();
}

QStringList KRShareRecipientNames::getUsersOfShare(const ShareInfo& share) const
{
    QStringList names;
    const QStringList clients = textList(share.getLocalClients());
    // The all-computers entry stands for the computers and local users together, so neither list
    // is read in that case. Web recipients are appended below either way.
    if (clients.contains(ShareInfo::kAllClients)) {
        names << QCoreApplication::translate("KRShareTabController", "KRSCAllComputersFromNetwork");
    } else {
        // Ids that the caches don't know are skipped, so the result can be shorter than the
        // share's own lists.
        for (const QString& clientId : clients)
            if (const auto client = ClientInfoArrayAdditions::clientInfoForId(m_allClients, clientId))
                names << KRLocalizedFormat::fill(QCoreApplication::translate("KRShareTabController", "KRSCAllUsers"),
                                                 {client->getName()});
        for (const QString& userId : textList(share.getLocalUsers()))
            if (const auto user = UserInfoArrayAdditions::userInfoForId(m_localUsers, userId)) {
                const QString name = getNameFromEmail(user->getName());
                names << (name.isNull() ? user->getName() : name);
            }
    }
    for (const QString& email : textList(share.getRemoteUsers())) {
        const QString name = getNameFromEmail(email);
        names << (name.isNull() ? email : name);
    }
    return names;
}

QString KRShareRecipientNames::getNameFromEmail(const QString& email) const
{
    return m_contacts ? KRContactNames::nameFromEmail(*m_contacts, email) : QString();
}

void KRShareRecipientNames::loadDataFromAddressBook()
{
    m_contacts = m_theAddressBook ? m_theAddressBook->people() : QList<AddressBook::Person>();
}

void KRShareRecipientNames::contactsChanged(const std::optional<AddressBook::Change>& change)
{
    // Patching needs a change, a loaded copy and a book. If one is missing, the copy is taken
    // whole, or becomes an empty list when there is no book.
    if (!change || !m_contacts || !m_theAddressBook) {
        loadDataFromAddressBook();
        return;
    }
    QList<AddressBook::Person>& contacts = *m_contacts;
    auto firstWithId = [&](const QString& id) {
        return std::find_if(contacts.begin(), contacts.end(),
                            [&](const AddressBook::Person& p) { return p.uniqueId == id; });
    };
    for (const QString& id : change->inserted)
        if (const auto person = m_theAddressBook->personForUniqueId(id))
            contacts.append(*person);
    // Records other than people are passed over, and a person who isn't in the copy is not added
    // here.
    for (const QString& id : change->updated) {
        if (m_theAddressBook->recordClassFromUniqueId(id) != AddressBook::kPersonClass)
            continue;
        const auto person = m_theAddressBook->personForUniqueId(id);
        const auto it = firstWithId(id);
        if (person && it != contacts.end())
            *it = *person;
    }
    for (const QString& id : change->deleted) {
        // A deleted person is no longer in the book: its class is known by the copy here.
        const auto it = firstWithId(id);
        if (it != contacts.end())
            contacts.erase(it);
    }
}

void KRShareRecipientNames::startObservingContacts()
{
    // A live connection is kept as it is, so a second start can't make each change apply twice.
    if (!m_theAddressBook || m_observation)
        return;
    m_observation = connect(m_theAddressBook, &AddressBook::databaseChanged, this,
                            [this](const AddressBook::Change& change) { contactsChanged(change); });
}

void KRShareRecipientNames::stopObservingContacts()
{
    if (m_observation)
        disconnect(m_observation);
    // Clearing the handle lets the next start connect again.
    m_observation = {};
}
