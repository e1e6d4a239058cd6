/*
 * Keeps one user's appliance records in order of selection and converts them to and from two
 * archive layouts. The list order is itself state: selecting an appliance moves its record to the
 * front, and the lookups scan from there. Both decoders fill a fresh User and assign it to *this
 * after the last field was read, so an ArchiveError thrown on the way leaves the object as it was.
 * The sequential layout stores the selection as a serial and rebuilds the flags from it, while the
 * keyed layout stores no such serial.
 */
#include "service/core/User.h"

#include "core/records/KRKavroConfiguration.h"
#include "core/util/KRLog.h"
#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

KR_DEFINE_LOGGER("User")

namespace {

QList<Dromo> dromosFromVariant(const QVariant& value)
{
    QList<Dromo> dromos;
    // A missing list reads as no appliances; a value of another type is an error.
    if (!value.isValid())
        return dromos;
    if (value.metaType().id() != QMetaType::QVariantList)
        throw ArchiveError(QStringLiteral("User: the appliances are not a list"));
    for (const QVariant& element : value.toList()) {
        const Dromo* dromo = codableFromVariant<Dromo>(element);
        if (!dromo)
            throw ArchiveError(QStringLiteral("User: an appliance entry is not a Dromo"));
        dromos.append(*dromo);
    }
    return dromos;
}

QVariantList dromosToVariant(const QList<Dromo>& dromos)
{
    QVariantList list;
    for (const Dromo& dromo : dromos)
        list.append(codableVariant(dromo));
    return list;
}

QString textOrThrow(const QVariant& value, const char* field)
{
    // An invalid variant passes and becomes a null text, which is how a record without a last
    // selection decodes.
    if (value.isValid() && value.metaType().id() != QMetaType::QString)
        throw ArchiveError(QStringLiteral("User: %1 is not a text").arg(QLatin1String(field)));
    return value.toString();
}

} // namespace

bool User::dromoExists(const QString& serial, qsizetype* returnIndex) const
{
    for (qsizetype i = 0; i < m_dromos.size(); ++i) {
        if (m_dromos.at(i).getDromo() == serial) {
            if (returnIndex)
                *returnIndex = i;
            return true;
        }
    }
    return false;
}

void User::addDromo(const QString& serial, const QByteArray& privateKey)
{
    if (dromoExists(serial))
        return;
    m_dromos.append(Dromo(serial, privateKey));
}

QString User::getLastSelectedDromoFromDiscoveryList(const QVariantList& discoveryList) const
{
    // The user's order decides, not the order of discovery: with records A, B and a discovery list
    // B, A the answer is A, unless A's flag is set.
    for (const Dromo& dromo : m_dromos) {
        if (dromo.wasUserDisconnected())
            continue;
        KR_LOG_DEBUG(QStringLiteral("Last used dromo from config list: %1").arg(dromo.getDromo()));
        for (const QVariant& element : discoveryList) {
            const KRKavroConfiguration* configuration = codableFromVariant<KRKavroConfiguration>(element);
            if (configuration && configuration->getSerial() == dromo.getDromo())
                return configuration->getSerial();
        }
    }
    return {};
}

void User::setLastSelectedDromo(const QString& serial)
{
    // The test is for null, not empty: an empty but non-null serial goes on to the lookup below.
    if (serial.isNull()) {
        if (!m_dromos.isEmpty())
            m_dromos.first().setWasUserDisconnected(true);
        return;
    }
    qsizetype index = -1;
    if (!dromoExists(serial, &index))
        return;
    // The other records keep their relative order: selecting C in A, B, C gives C, A, B.
    Dromo selected = m_dromos.takeAt(index);
    selected.setWasUserDisconnected(false);
    m_dromos.prepend(selected);
}

QByteArray User::getPrivateKeyForDromo(const QString& serial) const
{
    qsizetype index = -1;
    if (!dromoExists(serial, &index))
        return {};
    return m_dromos.at(index).getPrivateKey();
}

void User::print() const
{
    KR_LOG_DEBUG(QStringLiteral("userName: %1 \nuserId: %2").arg(m_userName, m_userId));
    for (const Dromo& dromo : m_dromos)
        dromo.print();
}

void User::encodeWithCoder(SequentialEncoder& coder) const
{
    // The values carry no names here, so initWithCoder has to read them in this same order.
    coder.encodeObject(dromosToVariant(m_dromos));
    coder.encodeObject(m_userName);
    coder.encodeObject(m_userId);
    QString lastSelected;
    // The front record is the selection while its flag is clear; otherwise an invalid variant
    // takes the fourth place, so the decoder still finds four values.
    if (!m_dromos.isEmpty() && !m_dromos.first().wasUserDisconnected())
        lastSelected = m_dromos.first().getDromo();
    coder.encodeObject(lastSelected.isEmpty() ? QVariant() : QVariant(lastSelected));
}

void User::initWithCoder(SequentialDecoder& coder)
{
    User fresh;
    fresh.m_dromos = dromosFromVariant(coder.decodeSafeObject());
    fresh.m_userName = textOrThrow(coder.decodeSafeObject(), "userName");
    fresh.m_userId = textOrThrow(coder.decodeSafeObject(), "userId");
    const QString lastSelected = textOrThrow(coder.decodeSafeObject(), "last selected appliance");
    // Legacy records carry no flags: every appliance starts disconnected, and the one
    // the user last chose comes first with its flag cleared.
    for (Dromo& dromo : fresh.m_dromos)
        dromo.setWasUserDisconnected(true);
    // A null text flags the front record, which is flagged already, so no appliance ends up
    // selected; a serial without a record changes nothing either.
    fresh.setLastSelectedDromo(lastSelected);
    *this = std::move(fresh);
}

void User::encodeWithKeyedCoder(KeyedEncoder& coder) const
{
    coder.encodeObject(QStringLiteral("dromos"), dromosToVariant(m_dromos));
    coder.encodeObject(QStringLiteral("userName"), m_userName);
    coder.encodeObject(QStringLiteral("userId"), m_userId);
}

void User::initWithKeyedCoder(KeyedDecoder& coder)
{
    User fresh;
    fresh.m_dromos = dromosFromVariant(coder.decodeObject(QStringLiteral("dromos")));
    fresh.m_userName = textOrThrow(coder.decodeObject(QStringLiteral("userName")), "userName");
    fresh.m_userId = textOrThrow(coder.decodeObject(QStringLiteral("userId")), "userId");
    *this = std::move(fresh);
}

KAVRO_REGISTER_CODABLE(User)
