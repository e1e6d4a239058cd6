/*
 * Fills numbered placeholders in translated texts and prepares plain texts for use as tool tips.
 */
#include "client/shell/KRLocalizedFormat.h"

#include <QRegularExpression>

QString KRLocalizedFormat::fill(const QString& format, const QStringList& arguments)
{
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    // A format "KRNoBrowserForPage" with the argument "x" becomes "KRNoBrowserForPage x".
    if (!format.contains(placeholder))
        return arguments.isEmpty() ? format : format + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    // One pass, so that an argument holding "%2" is never filled again.
    QString result;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()
            && format.at(i + 1) != QLatin1Char('0')) {
            const int index = format.at(i + 1).digitValue() - 1;
            // A number past the end of the list gives an empty string, so "%3" with two arguments
            // vanishes. One digit is read: "%12" is the first argument followed by "2".
            result += arguments.value(index);
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString KRLocalizedFormat::plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped());
}
