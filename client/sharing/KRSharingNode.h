#pragma once

#include "client/controls/KRNode.h"
#include "core/records/ClientInfo.h"
#include "core/records/UserInfo.h"

#include <memory>

class KRSharingNode;
using KRSharingNodePtr = std::shared_ptr<KRSharingNode>;

// A row of the sharing panel's local-network recipients: the whole local network, one
// computer, or one user of a computer, ticked or not. Main thread only.
class KRSharingNode : public KRNode {
public:
    static KRSharingNodePtr node() { return std::make_shared<KRSharingNode>(); }
    KRSharingNodePtr sharingChildAtIndex(int index) const
    {
        return std::static_pointer_cast<KRSharingNode>(childAtIndex(index));
    }

    void setAllLocalNetwork(bool all) { m_allLocalNetwork = all; }
    bool getAllLocalNetwork() const { return m_allLocalNetwork; }
    void setIsClient(bool isClient) { m_isClient = isClient; }
    bool getIsClient() const { return m_isClient; }
    void setClient(const ClientInfo& client) { m_client = client; }
    const ClientInfo& getClient() const { return m_client; }
    void setUser(const UserInfo& user) { m_user = user; }
    const UserInfo& getUser() const { return m_user; }
    void setChecked(bool checked) { m_checked = checked; }
    bool getChecked() const { return m_checked; }

private:
    bool m_allLocalNetwork = false;
    bool m_isClient = false;
    ClientInfo m_client;
    UserInfo m_user;
    bool m_checked = false;
};
