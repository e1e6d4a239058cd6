#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One statement of the history database in two forms built side by side: the text
// with its literals written in (quotes doubled), which is what gets logged, and the
// same statement with a "?" for each literal plus the values to bind, which is what
// runs. Bound values never change what the SQL does, whatever the texts hold.
class KRSqlStatement {
public:
    KRSqlStatement() = default;
    explicit KRSqlStatement(const QString& sql) { append(sql); }
    // The statement that runs without its logged form: for the rows of a large batch,
    // whose text is made only when it is logged.
    static KRSqlStatement withoutText(const QString& sql)
    {
        KRSqlStatement statement;
        statement.m_keepsText = false;
        statement.append(sql);
        return statement;
    }

    // SQL that is written as it is into both forms (keywords, table and column names).
    KRSqlStatement& append(const QString& sql);
    // A text literal, '...' with quotes doubled in the logged form; bound in its stored
    // form (see storedFormOfText). A null text is bound as NULL.
    KRSqlStatement& text(const QString& value);
    // A date, '...' in the stored date form; an invalid date is bound as NULL.
    KRSqlStatement& date(const QDateTime& value);
    // A number written without quotes; a null QVariant is NULL.
    KRSqlStatement& number(const QVariant& value);
    // A number written between quotes (the form of the root-folder statements); the
    // column's numeric affinity stores it as a number either way.
    KRSqlStatement& quotedNumber(const QVariant& value);
    // A flag, '1' or '0'.
    KRSqlStatement& flag(bool value);

    // The text that is logged.
    const QString& text() const { return m_text; }
    bool hasText() const { return m_keepsText; }
    // The statement that is prepared, and its values in order.
    const QString& sql() const { return m_sql; }
    const QVariantList& values() const { return m_values; }

    bool isEmpty() const { return m_sql.isEmpty(); }
    // Drops the last character of both forms (a trailing ",").
    void chop();

    // Text with every single quote doubled.
    static QString quoted(const QString& value);
    // The decimal text of a number as the database writes it: integers without a
    // fraction, reals with the digits that read back to the same value.
    static QString numberText(const QVariant& value);

    // The text columns have numeric affinity, so the engine would store "007" as 7 and
    // "18446744073709551615" as a rounded real. Such a text (one that begins with a
    // blank, a digit, a sign or a point) is stored with kTextMark in front, as is a text
    // that already begins with the mark; every other text is stored as it is.
    static constexpr QChar kTextMark = QChar(u'#');
    static QString storedFormOfText(const QString& value);
    static QString textFromStoredForm(const QString& stored);

private:
    QString m_sql;
    QString m_text;
    QVariantList m_values;
    bool m_keepsText = true;
};
