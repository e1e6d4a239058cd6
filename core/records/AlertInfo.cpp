/*
 * Maps an alert's fields to their dictionary keys, builds alerts from a class id and arguments,
 * and compares them by fake id. The type name is derived from the stored number when it is asked
 * for.
 */
#include "core/records/AlertInfo.h"

KAVRO_REGISTER_CODABLE(AlertInfo)

const RecordTable<AlertInfo>& AlertInfo::table()
{
    using F = RecordField<AlertInfo>;
    static const RecordTable<AlertInfo> fields{
        F::integer<&AlertInfo::m_alertType, &AlertInfo::getAlertTypeAsString>(ALERTINFO_ALERT_TYPE),
        F::object<&AlertInfo::m_arguments>(ALERTINFO_ARGUMENTS),
        F::text<&AlertInfo::m_classId>(ALERTINFO_CLASS_ID),
        F::date<&AlertInfo::m_timeStamp>(ALERTINFO_TIMESTAMP),
        F::text<&AlertInfo::m_fakeId>(ALERTINFO_FAKEID),
    };
    return fields;
}

AlertInfo AlertInfo::alertInfoWithClassId(const QString& classId, const QVariant& arguments)
{
    // Type 0 is the one shown as "Alert".
    return alertInfoWithClassId(classId, 0, arguments);
}

AlertInfo AlertInfo::alertInfoWithClassId(const QString& classId, qint32 alertType, const QVariant& arguments)
{
    // Time stamp and fake id stay null here, so a new alert equals nothing, not even itself, until
    // it gets a fake id.
    AlertInfo alert;
    alert.m_classId = classId;
    alert.m_alertType = alertType;
    alert.m_arguments = arguments;
    return alert;
}

QString AlertInfo::getAlertTypeAsString() const
{
    return RecordValue::displayText(m_alertType, {"Alert", "Assert", "Release", "Activity"});
}

bool AlertInfo::isEqual(const InfoObject& other) const
{
    const auto* alert = dynamic_cast<const AlertInfo*>(&other);
    return alert && !m_fakeId.isNull() && !alert->m_fakeId.isNull() && m_fakeId == alert->m_fakeId;
}
