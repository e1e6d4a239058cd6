#pragma once

#include "core/util/KRClassTexts.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The activity classes (KRClassTexts::activityClasses) with the lookup that the service's and
// the client's activity builders share; each failure goes to logError, so that it is written
// under the builder's own logger.
class KRActivityClassTable {
public:
    using ErrorLog = std::function<void(const QString& line)>;

    KRActivityClassTable(const QString& activityClassesPath, const QString& connectionErrorsPath, ErrorLog logError)
        : m_logError(std::move(logError))
    {
        QStringList failures;
        m_classes = KRClassTexts::activityClasses(activityClassesPath, connectionErrorsPath, failures);
        for (const QString& failure : failures)
            m_logError(failure);
    }

    // What build makes of the class's entry, or none (logged) as KRClassTexts::recordForClass says.
    template <class Record>
    std::optional<Record> recordForClass(const QString& classId,
                                         const std::function<Record(const QVariantMap& entry)>& build) const
    {
        QString failure;
        std::optional<Record> record =
            KRClassTexts::recordForClass<Record>(m_classes, classId, QStringLiteral("Activity"), build, failure);
        if (!record)
            m_logError(failure);
        return record;
    }

private:
    QVariantMap m_classes;
    ErrorLog m_logError;
};
