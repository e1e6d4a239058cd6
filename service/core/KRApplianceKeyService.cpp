/*
 * Checks a key request, creates the user's entry if there is none, and stores the key, but never
 * replaces one that is already there.
 */
#include "service/core/KRApplianceKeyService.h"

#include "core/util/GuidGenerator.h"
#include "core/util/KRLog.h"
#include "service/core/ServiceConfig.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

KR_DEFINE_LOGGER("KRApplianceKeyService")

bool KRApplianceKeyService::isLocalUser(const QString& userName)
{
    if (userName.isEmpty())
        return false;
    const QByteArray name = userName.toLocal8Bit();
    // sysconf() answers -1 when the system states no limit; the fixed size is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown name also returns 0 but leaves the result pointer null, so both must be tested.
    return ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

qint32 KRApplianceKeyService::addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName)
{
    if (serial.trimmed().isEmpty() || privateKey.isEmpty())
        return KRApplianceKeyInvalidArgument;
    if (!isLocalUser(userName))
        return KRApplianceKeyUnknownUser;
    if (m_config->dromoExists(serial, userName)) {
        // The stored key stays in either case; the comparison only chooses the answer.
        const bool same = m_config->getPrivateKeyForDromo(serial, userName) == privateKey;
        KR_LOG_WARN(QStringLiteral("Appliance %1 of user %2 already has a key; it is kept").arg(serial, userName));
        return same ? KRApplianceKeyAlreadyPresent : KRApplianceKeyKeptExisting;
    }
    // The user's entry has to exist before a key can be filed under it.
    if (!m_config->userExists(userName) && !m_config->addUser(userName, GuidGenerator::generate()))
        return KRApplianceKeySaveFailed;
    if (!m_config->addDromo(serial, privateKey, userName))
        return KRApplianceKeySaveFailed;
    // The key itself never reaches the log.
    KR_LOG_INFO(QStringLiteral("Added appliance %1 for user %2").arg(serial, userName));
    return KRApplianceKeyAdded;
}
