/*
 * Turns a record's identifier and action into dictionary, log and coded forms. The public methods
 * are thin covers over the Base methods, and both readers replace the old values whole. The coded
 * form carries no keys, so encodeBase and decodeBase must keep the same order: identifier, then
 * action.
 */
#include "core/records/InfoObject.h"

KAVRO_REGISTER_CODABLE(InfoObject)

QString InfoObject::getActionAsString() const
{
    return RecordValue::displayText(m_action, {"None", "Add", "Modify", "Delete"});
}

void InfoObject::readBase(const QVariantMap& dictionary)
{
    m_Id = RecordValue::textValue(dictionary.value(INFOOBJECT_ID));
    m_action = RecordValue::intValue(dictionary.value(INFOOBJECT_ACTION));
}

void InfoObject::writeBase(QVariantMap& map) const
{
    // A null identifier is left out, while an empty but non-null one is still written.
    if (!m_Id.isNull())
        map.insert(INFOOBJECT_ID, m_Id);
    map.insert(INFOOBJECT_ACTION, m_action);
}

QString InfoObject::describeBase() const
{
    return buildDescription(INFOOBJECT_ID, m_Id) + buildDescription(INFOOBJECT_ACTION, getActionAsString());
}

void InfoObject::encodeBase(SequentialEncoder& coder) const
{
    coder.encodeObject(RecordValue::textObject(m_Id));
    coder.encodeInt32(m_action);
}

void InfoObject::decodeBase(SequentialDecoder& coder)
{
    m_Id = RecordField<InfoObject>::decodedText(coder);
    m_action = coder.decodeInt32();
}

void InfoObject::initWithDictionary(const QVariantMap& dictionary)
{
    *this = InfoObject();
    readBase(dictionary);
}

QVariantMap InfoObject::hashtable() const
{
    QVariantMap map;
    writeBase(map);
    return map;
}

QString InfoObject::description() const
{
    return describeBase();
}

void InfoObject::encodeWithCoder(SequentialEncoder& coder) const
{
    encodeBase(coder);
}

void InfoObject::initWithCoder(SequentialDecoder& coder)
{
    // Reading into a separate record leaves this one untouched until both fields are decoded.
    InfoObject fresh;
    fresh.decodeBase(coder);
    *this = fresh;
}

CodablePtr InfoObject::clone() const
{
    return std::make_shared<InfoObject>(*this);
}

bool InfoObject::isEqual(const InfoObject& other) const
{
    // Two null QStrings compare equal, so without the null checks two records lacking an
    // identifier would match.
    return !m_Id.isNull() && !other.m_Id.isNull() && m_Id == other.m_Id;
}

bool InfoObject::caseInsensitiveEqualsId(const QString& identifier) const
{
    return NSCatString::caseInsensitiveEqual(m_Id, identifier);
}
