#pragma once

#include <QValidator>

#include <functional>

// Base of the formatters that restrict what the user types into a text field. The value
// of such a field is its text. A refused keystroke sounds the system beep and leaves the
// field as it was.
class KRFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    QString getObjectValue(const QString& string) const { return string; }
    // The text of a text value; null for anything else.
    QString stringForObjectValue(const QVariant& value) const;

    // Decides on the text the user is about to have. On refusal *newEditingString becomes
    // null, *error the formatter's error text, and the beep sounds.
    virtual bool isPartialStringValid(const QString& partialString, QString* newEditingString,
                                      QString* error) const = 0;

    State validate(QString& input, int& pos) const override;

    static void beep();
    // Tests: counts the beeps instead of sounding them; null sounds them again.
    static void setBeepHandler(std::function<void()> handler);

protected:
    bool refuse(QString* newEditingString, QString* error, const QString& text) const;
    static bool accept(const QString& partialString, QString* newEditingString);
};
