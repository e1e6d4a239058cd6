#pragma once

#include "core/records/RecordBase.h"

inline const QString SESSIONINFO_KEY_EXCHANGE_DATA = QStringLiteral("keyExchangeData");

// One side of a session-key exchange: its public value as decimal text.
class SessionInfo : public RecordBase<SessionInfo> {
    KAVRO_RECORD(SessionInfo, sessionInfo)

    KAVRO_TEXT_ACCESSORS(KeyExchangeData, m_keyExchangeData)

private:
    QString m_keyExchangeData;
};
