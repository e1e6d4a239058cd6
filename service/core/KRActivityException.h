/*
 * Lets the code that throws hand a displayable activity to the code that catches, beside the name,
 * reason and user info kept by the base class.
 */
#pragma once

#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"

// An exception that carries the activity to show for it.
class KRActivityException : public KRException {
public:
    KRActivityException() : KRException(QString(), QString()) {}
    // Without an activity, m_activity stays a default one. getActivity() has no way to answer
    // "none", so a catcher gets that default record.
    KRActivityException(const QString& name, const QString& reason, const QVariantMap& userInfo = {})
        : KRException(name, reason, userInfo)
    {
    }
    KRActivityException(const QString& name, const QString& reason, const QVariantMap& userInfo,
                        const KRActivityInfo& activity)
        : KRException(name, reason, userInfo), m_activity(activity)
    {
    }

    static KRActivityException activityException() { return {}; }
    static KRActivityException activityExceptionWithName(const QString& name, const QString& reason,
                                                         const QVariantMap& userInfo)
    {
        return {name, reason, userInfo};
    }
    static KRActivityException activityExceptionWithName(const QString& name, const QString& reason,
                                                         const QVariantMap& userInfo, const KRActivityInfo& activity)
    {
        return {name, reason, userInfo, activity};
    }
    [[noreturn]] static void raise(const QString& name, const QString& reason, const QVariantMap& userInfo,
                                   const KRActivityInfo& activity)
    {
        // Throws by value, so a handler for a KRException reference catches it too, but a handler
        // that copies into a KRException loses the activity.
        throw KRActivityException(name, reason, userInfo, activity);
    }

    void setActivity(const KRActivityInfo& activity) { m_activity = activity; }
    // Answers a copy: to change what the exception carries, pass the changed record to
    // setActivity().
    KRActivityInfo getActivity() const { return m_activity; }

private:
    KRActivityInfo m_activity;
};
