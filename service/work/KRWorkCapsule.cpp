/*
 * Implements the job record: the factories wrap a new capsule in a shared pointer, and the
 * parameter methods guard the list against absent values and bad positions.
 */
#include "service/work/KRWorkCapsule.h"

#include "core/util/KRException.h"

KRWorkCapsule::KRWorkCapsule(const QString& methodName, const QVariantList& params, qint32 priority)
    : m_methodName(methodName), m_params(params), m_priority(priority)
{
}

KRWorkCapsulePtr KRWorkCapsule::workCapsule()
{
    return std::make_shared<KRWorkCapsule>();
}

KRWorkCapsulePtr KRWorkCapsule::workCapsuleWithMethodName(const QString& methodName, const QVariantList& params,
                                                          qint32 priority)
{
    return std::make_shared<KRWorkCapsule>(methodName, params, priority);
}

void KRWorkCapsule::pushParam(const QVariant& param)
{
    // Checked before the append, so a refused value leaves the list unchanged. Lists given to the
    // constructor or setMethodParams() do not pass this check.
    if (!param.isValid())
        throw KRException(NSInvalidArgumentException, QStringLiteral("-[KRWorkCapsule pushParam:]: attempt to insert nil"));
    m_params.append(param);
}

void KRWorkCapsule::popParam()
{
    if (!m_params.isEmpty())
        m_params.removeLast();
}

QVariant KRWorkCapsule::paramAtIndex(quint32 index) const
{
    // With two parameters, index 1 is the last valid one and 2 raises; an empty list raises for
    // every index.
    if (index >= quint32(m_params.size()))
        throw KRException(NSRangeException, QStringLiteral("-[KRWorkCapsule paramAtIndex:]: index (%1) beyond bounds (%2)")
                                                .arg(index)
                                                .arg(m_params.size()));
    return m_params.at(qsizetype(index));
}
