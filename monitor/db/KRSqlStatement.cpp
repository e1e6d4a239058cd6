/*
 * Builds a statement piece by piece: a literal adds one "?" to the SQL, one value to the bound
 * list and, while the logged form is kept, its written-out form to the text. SQL and values must
 * grow together, because a value meets its placeholder by position alone. The logged text shows a
 * text as the caller gave it, while the bound value may carry the mark that textFromStoredForm
 * takes off again.
 */
#include "monitor/db/KRSqlStatement.h"

#include "monitor/db/KRDbItem.h"
#include "core/records/RecordValue.h"

#include <QLocale>

#include <cmath>

KRSqlStatement& KRSqlStatement::append(const QString& sql)
{
    m_sql += sql;
    if (m_keepsText)
        m_text += sql;
    return *this;
}

KRSqlStatement& KRSqlStatement::text(const QString& value)
{
    m_sql += QLatin1Char('?');
    // An empty text that is not null goes to the other branch and is bound as an empty text, not
    // as NULL.
    if (value.isNull()) {
        if (m_keepsText)
            m_text += QLatin1String("NULL");
        m_values << QVariant();
    } else {
        if (m_keepsText)
            m_text += QLatin1Char('\'') + quoted(value) + QLatin1Char('\'');
        m_values << QVariant(storedFormOfText(value));
    }
    return *this;
}

KRSqlStatement& KRSqlStatement::date(const QDateTime& value)
{
    m_sql += QLatin1Char('?');
    if (!value.isValid()) {
        if (m_keepsText)
            m_text += QLatin1String("NULL");
        m_values << QVariant();
    } else {
        const QString stored = KRDbItem::storedDateText(value);
        if (m_keepsText)
            m_text += QLatin1Char('\'') + stored + QLatin1Char('\'');
        // Bound without storedFormOfText, so a date carries no mark.
        m_values << QVariant(stored);
    }
    return *this;
}

KRSqlStatement& KRSqlStatement::number(const QVariant& value)
{
    m_sql += QLatin1Char('?');
    if (!value.isValid() || value.isNull()) {
        if (m_keepsText)
            m_text += QLatin1String("NULL");
        m_values << QVariant();
    } else {
        if (m_keepsText)
            m_text += numberText(value);
        m_values << value;
    }
    return *this;
}

KRSqlStatement& KRSqlStatement::quotedNumber(const QVariant& value)
{
    m_sql += QLatin1Char('?');
    if (m_keepsText)
        m_text += QLatin1Char('\'') + numberText(value) + QLatin1Char('\'');
    // The quotes exist in the logged form only; the value is bound as given.
    m_values << value;
    return *this;
}

KRSqlStatement& KRSqlStatement::flag(bool value)
{
    m_sql += QLatin1Char('?');
    if (m_keepsText)
        m_text += value ? QLatin1String("'1'") : QLatin1String("'0'");
    m_values << QVariant(qlonglong(value ? 1 : 0));
    return *this;
}

void KRSqlStatement::chop()
{
    // The values are left alone, so the dropped character must be plain SQL; dropping a "?" would
    // leave one value too many.
    m_sql.chop(1);
    if (m_keepsText)
        m_text.chop(1);
}

QString KRSqlStatement::quoted(const QString& value)
{
    QString result = value;
    return result.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString KRSqlStatement::numberText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Below 9.0e15 a whole double converts to qint64 exactly, so 3.0 gives "3" and 1e15 is
        // written without an exponent; 2.5 goes on to the shortest form.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QString::number(RecordValue::int64Value(value));
    }
}

QString KRSqlStatement::storedFormOfText(const QString& value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.at(0);
    const bool numberLike = first.isDigit() || first == u'+' || first == u'-' || first == u'.'
        || first == u' ' || first == u'\t' || first == u'\n' || first == u'\r' || first == u'\f'
        || first == u'\v';
    // "007" becomes "#007" and "abc" stays. "#1" becomes "##1", since otherwise reading it back
    // would give "1".
    if (numberLike || first == kTextMark)
        return kTextMark + value;
    return value;
}

QString KRSqlStatement::textFromStoredForm(const QString& stored)
{
    // Takes off one mark only, so "##1" reads back as "#1".
    if (stored.startsWith(kTextMark))
        return stored.mid(1);
    return stored;
}
