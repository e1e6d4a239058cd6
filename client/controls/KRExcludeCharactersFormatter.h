/*
 * Declares a field validator with a list of refused characters, which callers fill through
 * addExcludedChar after construction.
 */
#pragma once

#include "client/controls/KRFormatter.h"

#include <QList>

// Refuses texts holding any of its characters (16-bit codes).
class KRExcludeCharactersFormatter : public KRFormatter {
    Q_OBJECT
public:
    using KRFormatter::KRFormatter;
    static KRExcludeCharactersFormatter* excludeCharactersFormatter(QObject* parent = nullptr);

    void addExcludedChar(char16_t character);
    bool containsExcludedChar(const QString& text) const;

    bool isPartialStringValid(const QString& partialString, QString* newEditingString,
                              QString* error) const override;

private:
    // Kept as added, duplicates included; a duplicate lengthens the scan but changes no result.
    QList<char16_t> m_excludedChars;
};
