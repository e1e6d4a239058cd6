#include "client/controls/KREmailValidator.h"

const QString& KREmailValidator::regexp()
{
    // Real addresses use "+" in the local part and top-level domains of any length; a
    // backslash or an empty label ("a..b") cannot occur unquoted.
    static const QString pattern = QStringLiteral("[A-Za-z0-9_][A-Za-z0-9._+\\-]*@([A-Za-z0-9_\\-]+\\.)+[A-Za-z]{2,}");
    return pattern;
}

KREmailValidator::KREmailValidator()
    // Both cases spelled out: caseless matching would let non-ASCII letters such as the
    // Kelvin sign fold into the ranges.
    : m_re(QRegularExpression::anchoredPattern(regexp()))
{
}

bool KREmailValidator::isValid(const QString& string) const
{
    if (string.isEmpty())
        return false;
    return m_re.match(string).hasMatch();
}
