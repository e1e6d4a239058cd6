/*
 * Gives alert callers and the serving side one abstract interface to agree on. The proxy holds no
 * alert state; each override forwards a base member pointer with its arguments through send, and
 * the two queries return its reply. protocolTable() registers the same pointers under selector
 * names, so a new call needs a pure virtual, a proxy override and a table entry.
 */
#pragma once

// The alerts of the current appliance, served by the service manager on "KavroService".
// Alerts cross by copy; lists hold AlertInfo records.

#include "core/records/AlertInfo.h"
#include "platform/ipc/Connection.h"

#include <QString>
#include <QVariantList>

#include <optional>

class KRAlertManagerProtocol {
public:
    virtual ~KRAlertManagerProtocol() = default;

    // The result can be empty, so test it before reading the alert.
    virtual std::optional<AlertInfo> getAlert(const QString& fakeId) = 0;
    virtual QVariantList getAllAlerts() = 0; // AlertInfo
    virtual void addAlert(const std::optional<AlertInfo>& alert) = 0;
    virtual void modifyAlert(const std::optional<AlertInfo>& alert) = 0;
    virtual void removeAlert(const std::optional<AlertInfo>& alert) = 0;
    virtual void removeAllAlerts() = 0;

    static const ProtocolTable<KRAlertManagerProtocol>& protocolTable();
};

class KRAlertManagerProxy : public KRAlertManagerProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRAlertManagerProtocol;

    std::optional<AlertInfo> getAlert(const QString& fakeId) override { return send(&P::getAlert, fakeId); }
    QVariantList getAllAlerts() override { return send(&P::getAllAlerts); }
    void addAlert(const std::optional<AlertInfo>& alert) override { send(&P::addAlert, alert); }
    void modifyAlert(const std::optional<AlertInfo>& alert) override { send(&P::modifyAlert, alert); }
    void removeAlert(const std::optional<AlertInfo>& alert) override { send(&P::removeAlert, alert); }
    void removeAllAlerts() override { send(&P::removeAllAlerts); }
};
