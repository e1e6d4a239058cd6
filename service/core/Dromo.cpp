/*
 * Stores and restores an appliance record in two archive layouts, one by position and one by name,
 * and logs it without its key. Both readers check the decoded types before they assign, so a type
 * mismatch throws ArchiveError and leaves the object's fields as they were.
 */
#include "service/core/Dromo.h"

#include "core/util/KRLog.h"
#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

KR_DEFINE_LOGGER("Dromo")

void Dromo::print() const
{
    KR_LOG_DEBUG(QStringLiteral("Dromo Id: %1 \nWas disconnected by user:%2")
                     .arg(m_dromoSerial)
                     .arg(m_wasUserDisconnected ? 1 : 0));
}

void Dromo::encodeWithCoder(SequentialEncoder& coder) const
{
    // The layout has no names, so this order must stay the same as the reads in initWithCoder.
    coder.encodeObject(m_dromoSerial);
    coder.encodeObject(m_privateKey);
}

void Dromo::initWithCoder(SequentialDecoder& coder)
{
    const QVariant serial = coder.decodeSafeObject();
    const QVariant key = coder.decodeSafeObject();
    // An absent value passes this check and becomes an empty text or an empty key below; a value
    // of another type is refused, not converted.
    if ((serial.isValid() && serial.metaType().id() != QMetaType::QString)
        || (key.isValid() && key.metaType().id() != QMetaType::QByteArray))
        throw ArchiveError(QStringLiteral("Dromo: a serial text and key data expected"));
    m_dromoSerial = serial.toString();
    m_privateKey = key.toByteArray();
    // The positional layout does not hold the flag, so it takes the value a new record starts
    // with, whatever the object held before.
    m_wasUserDisconnected = true;
}

void Dromo::encodeWithKeyedCoder(KeyedEncoder& coder) const
{
    coder.encodeObject(QStringLiteral("dromoSerial"), m_dromoSerial);
    coder.encodeObject(QStringLiteral("privateKey"), m_privateKey);
    coder.encodeBool(QStringLiteral("wasUserDisconnected"), m_wasUserDisconnected);
}

void Dromo::initWithKeyedCoder(KeyedDecoder& coder)
{
    const QVariant serial = coder.decodeObject(QStringLiteral("dromoSerial"));
    const QVariant key = coder.decodeObject(QStringLiteral("privateKey"));
    if ((serial.isValid() && serial.metaType().id() != QMetaType::QString)
        || (key.isValid() && key.metaType().id() != QMetaType::QByteArray))
        throw ArchiveError(QStringLiteral("Dromo: a serial text and key data expected"));
    m_dromoSerial = serial.toString();
    m_privateKey = key.toByteArray();
    m_wasUserDisconnected = coder.decodeBool(QStringLiteral("wasUserDisconnected"));
}

KAVRO_REGISTER_CODABLE(Dromo)
