/*
 * Puts the activity calls behind one abstract class, so the caller's proxy and the service's
 * implementation share the same signatures. The proxy keeps no activities itself: each override
 * hands the matching base member pointer and its arguments to send, and getAllActivities returns
 * what send gives back. protocolTable() pairs those same pointers with selector names and caller
 * rules.
 */
#pragma once

// The activities of the current appliance, served by the service manager on "KavroService".
// Activities cross by copy; lists hold KRActivityInfo records.

#include "core/records/KRActivityInfo.h"
#include "platform/ipc/Connection.h"

#include <QVariantList>

#include <optional>

class KRActivityManagerProtocol {
public:
    virtual ~KRActivityManagerProtocol() = default;

    virtual void addActivity(const std::optional<KRActivityInfo>& activity) = 0;
    virtual void addActivities(const QVariantList& activities) = 0; // KRActivityInfo
    // The signature promises only variants, so the compiler won't catch an element of another
    // type.
    virtual QVariantList getAllActivities() = 0; // KRActivityInfo
    virtual void removeActivity(const std::optional<KRActivityInfo>& activity) = 0;
    virtual void removeAllActivities() = 0;

    static const ProtocolTable<KRActivityManagerProtocol>& protocolTable();
};

class KRActivityManagerProxy : public KRActivityManagerProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRActivityManagerProtocol;

    void addActivity(const std::optional<KRActivityInfo>& activity) override { send(&P::addActivity, activity); }
    void addActivities(const QVariantList& activities) override { send(&P::addActivities, activities); }
    QVariantList getAllActivities() override { return send(&P::getAllActivities); }
    void removeActivity(const std::optional<KRActivityInfo>& activity) override { send(&P::removeActivity, activity); }
    void removeAllActivities() override { send(&P::removeAllActivities); }
};
