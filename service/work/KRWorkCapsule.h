#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

#include <sys/types.h>

class KRWorkCapsule;
// A job is shared by reference: the queue and the job thread each hold it while they use it.
using KRWorkCapsulePtr = std::shared_ptr<KRWorkCapsule>;

// One job of the client worker: the name that selects its handler, its parameters by
// position and its priority (2 high, 1 medium, 0 low).
class KRWorkCapsule {
public:
    static constexpr qint32 kPriorityLow = 0;
    static constexpr qint32 kPriorityMedium = 1;
    static constexpr qint32 kPriorityHigh = 2;

    KRWorkCapsule() = default;
    KRWorkCapsule(const QString& methodName, const QVariantList& params, qint32 priority);

    // A new job: no name, no parameters, priority low.
    static KRWorkCapsulePtr workCapsule();
    static KRWorkCapsulePtr workCapsuleWithMethodName(const QString& methodName, const QVariantList& params,
                                                      qint32 priority);

    const QString& getMethodName() const { return m_methodName; }
    void setMethodName(const QString& methodName) { m_methodName = methodName; }
    const QVariantList& getMethodParams() const { return m_params; }
    // Replaces the whole list.
    void setMethodParams(const QVariantList& params) { m_params = params; }
    qint32 getWorkPriority() const { return m_priority; }
    void setWorkPriority(qint32 priority) { m_priority = priority; }

    // Appends one parameter; an absent value raises NSInvalidArgumentException.
    void pushParam(const QVariant& param);
    // Removes the last parameter, if any.
    void popParam();
    // The parameter at that position; at or beyond the count raises NSRangeException.
    QVariant paramAtIndex(quint32 index) const;
    quint32 paramCount() const { return quint32(m_params.size()); }

    // The local user whose command queued the job; none for the service's own jobs.
    std::optional<uid_t> getRequester() const { return m_requester; }
    void setRequester(std::optional<uid_t> requester) { m_requester = requester; }

private:
    QString m_methodName;
    QVariantList m_params;
    qint32 m_priority = kPriorityLow;
    std::optional<uid_t> m_requester;
};
