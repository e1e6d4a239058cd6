#pragma once

#include "core/protocols/KRApplianceKeyProtocol.h"

class ServiceConfig;

// Provisions per-appliance keys into a configuration store: what the running service
// answers on its name, and what the appliance-key command does itself while no service
// runs.
class KRApplianceKeyService : public KRApplianceKeyProtocol {
public:
    explicit KRApplianceKeyService(ServiceConfig* config) : m_config(config) {}

    qint32 addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName) override;

    // Whether the name is a user of this computer.
    static bool isLocalUser(const QString& userName);

private:
    ServiceConfig* m_config;
};
