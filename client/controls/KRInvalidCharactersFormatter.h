/*
 * Declares a validator that rejects text by character, starting with an empty list that accepts
 * everything.
 */
#pragma once

#include "client/controls/KRFormatter.h"

#include <QList>

// Refuses texts holding any of its characters (16-bit codes).
class KRInvalidCharactersFormatter : public KRFormatter {
    Q_OBJECT
public:
    using KRFormatter::KRFormatter;
    static KRInvalidCharactersFormatter* invalidCharactersFormatter(QObject* parent = nullptr);

    void addInvalidChar(char16_t character);
    // False for an empty text, so clearing the field is accepted.
    bool containsInvalidChar(const QString& text) const;

    bool isPartialStringValid(const QString& partialString, QString* newEditingString,
                              QString* error) const override;

private:
    QList<char16_t> m_invalidChars;
};
