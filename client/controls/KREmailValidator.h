#pragma once

#include <QRegularExpression>
#include <QString>

// Tells whether a text looks like an e-mail address: a local part of letters, digits and
// ". _ + -" starting with a letter, digit or underscore; "@"; dot-separated domain labels
// of letters, digits, "_" and "-"; a final label of two or more letters. Either case.
class KREmailValidator {
public:
    KREmailValidator();
    // False for a null or empty text.
    bool isValid(const QString& string) const;

    static const QString& regexp();

private:
    QRegularExpression m_re;
};
