#pragma once

// Records for the web access tests: the present user "u1" on computer "c1", another user
// "u2" on "c2", backups and shares, and a tab holding them as the service reports them.

#include "client/dialogs/tests/DialogsTestSupport.h"
#include "client/views/KRGroupingOutlineView.h"
#include "client/webaccess/KRWebAccessTabController.h"
#include "client/webaccess/KRWebAccessViewController.h"
#include "platform/Codable.h"
#include "testing/QtPrinters.h"

#include <QStringList>

namespace webaccess {

inline UserInfo user(const QString& id, const QString& name, const QString& clientId, const QString& email = {})
{
    UserInfo u;
    u.setId(id);
    u.setName(name);
    u.setClientId(clientId);
    u.setEmail(email);
    return u;
}

inline ClientInfo client(const QString& id, const QString& name)
{
    ClientInfo c;
    c.setId(id);
    c.setName(name);
    return c;
}

inline ShareInfo share(const QString& id, const QString& name, const QString& creator, int type = 0,
                       const QStringList& remoteUsers = {}, int action = 0, bool deleted = false)
{
    ShareInfo s;
    s.setId(id);
    s.setName(name);
    s.setLocalCreatorId(creator);
    s.setShareType(type);
    s.setRemoteUsers(remoteUsers);
    s.setAction(action);
    s.setIsDeleted(deleted);
    return s;
}

inline ApplianceInfo appliance(const QString& state)
{
    ApplianceInfo info;
    info.setServiceState(state);
    return info;
}

inline KRWebUserInfo webUser(const QString& email, int status)
{
    KRWebUserInfo info;
    info.setEmail(email);
    info.setWebUserStatus(status);
    return info;
}

inline const QString kWebEmail = QStringLiteral("ann@example.com");

// The rows as shown, top to bottom: "user:<id>" for a user row, "<share id>:<on|off>" for
// a folder row.
inline QStringList rowsOf(const KRWebAccessTabController& tab)
{
    QStringList rows;
    for (int row = 0; row < tab.outlineView()->numberOfRows(); ++row) {
        const KRWebAccessNode* node = tab.nodeAtRow(row);
        if (node->shareInfo())
            rows << node->shareInfo()->getId() + (node->getIsAccessEnabled() ? ":on" : ":off");
        else
            rows << QStringLiteral("user:") + node->getId().toString();
    }
    return rows;
}

// A tab holding the records of a connected appliance with a created web account.
inline void holdConnectedRecords(KRWebAccessTabController& tab, const QVariantList& shares,
                                 const QString& state = QStringLiteral("ServiceOK"), int webStatus = 2)
{
    tab.setThisApplianceInfo(appliance(state));
    tab.setRemoteUserInfo(webUser(kWebEmail, webStatus));
    tab.setThisUserInfo(user("u1", "Ann", "c1"));
    tab.setThisClientInfo(client("c1", "Ann's Desktop"));
    tab.setClients({codableVariant(client("c1", "Ann's Desktop")), codableVariant(client("c2", "Bob's Laptop"))});
    tab.setLocalUsers({codableVariant(user("u1", "Ann", "c1")), codableVariant(user("u2", "Bob", "c2"))});
    tab.setShares(shares);
}

}
