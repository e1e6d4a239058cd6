#pragma once

#include "client/controls/KRFormatter.h"

// Refuses texts longer than the maximum; a fresh one (maximum 0) refuses every non-empty text.
class KRTextLengthFormatter : public KRFormatter {
    Q_OBJECT
public:
    using KRFormatter::KRFormatter;
    static KRTextLengthFormatter* textLengthFormatter(QObject* parent = nullptr);

    void setMaxLength(unsigned maxLength) { m_maxLength = maxLength; }
    unsigned maxLength() const { return m_maxLength; }

    bool isPartialStringValid(const QString& partialString, QString* newEditingString,
                              QString* error) const override;

private:
    unsigned m_maxLength = 0;
};
