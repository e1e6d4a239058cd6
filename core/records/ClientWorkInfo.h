#pragma once

#include "core/records/RecordBase.h"

inline const QString CLIENTWORKINFO_ARGS = QStringLiteral("args");
inline const QString CLIENTWORKINFO_CONFIRM = QStringLiteral("confirm");
inline const QString CLIENTWORKINFO_METHOD = QStringLiteral("method");
inline const QString CLIENTWORKINFO_RESULT = QStringLiteral("result");
inline const QString CLIENTWORKINFO_DEST = QStringLiteral("dest");

// One work item answered by the appliance's work poll; it stays inside the service.
// Its description and coded form are the base's: identifier and action only.
class ClientWorkInfo : public RecordBase<ClientWorkInfo> {
    KAVRO_RECORD(ClientWorkInfo, clientWorkInfo)

    KAVRO_OBJECT_ACCESSORS(Args, m_args)
    KAVRO_FLAG_ACCESSORS(Confirm, m_confirm)
    KAVRO_TEXT_ACCESSORS(Method, m_method)
    KAVRO_OBJECT_ACCESSORS(Result, m_result)
    KAVRO_TEXT_ACCESSORS(Dest, m_dest)

private:
    QVariant m_args; // array
    bool m_confirm = false;
    QString m_method;
    QVariant m_result;
    QString m_dest;
};
