/*
 * Holds the row id of a database record and the text forms that records share. A row id comes in
 * through setRowUID, directly or from one of the initWithDictionary forms, and becomes a plain
 * null QVariant when it is missing. The export methods test that one state, so a subclass can call
 * them first and append its own columns. Dates written by storedDateText can be read back by
 * dateFromStoredText.
 */
#include "monitor/db/KRDbItem.h"

#include "core/records/RecordValue.h"
#include "core/util/KRConversionUtilities.h"

#include <QRegularExpression>

void KRDbItem::setRowUID(const QVariant& rowUID)
{
    m_rowUID = isNullMarker(rowUID) ? QVariant() : rowUID;
}

QVariantMap KRDbItem::dictionary() const
{
    QVariantMap map;
    if (!isNullMarker(m_rowUID))
        map.insert(QStringLiteral("ROWID"), m_rowUID);
    return map;
}

QString KRDbItem::description() const
{
    if (isNullMarker(m_rowUID))
        return QStringLiteral("");
    return line(QStringLiteral("ROWID"), m_rowUID);
}

QVariantList KRDbItem::getValues(bool withRowId) const
{
    if (withRowId && !isNullMarker(m_rowUID))
        return {m_rowUID};
    return {};
}

QStringList KRDbItem::getColumns(bool withRowId) const
{
    if (withRowId && !isNullMarker(m_rowUID))
        return {QStringLiteral("ROWID")};
    return {};
}

void KRDbItem::initWithDictionary(const QVariantMap& dictionary)
{
    setRowUID(dictionary.value(QStringLiteral("ROWID")));
}

void KRDbItem::initWithDictionary(const QVariantMap& row, const QString& table)
{
    setRowUID(row.value(key(table, QStringLiteral("ROWID"))));
}

QString KRDbItem::line(const QString& key, const QVariant& value)
{
    QString text = value.metaType().id() == QMetaType::QDateTime ? storedDateText(value.toDateTime())
                                                                   : RecordValue::standardDescription(value);
    return key + QLatin1Char('=') + text + QLatin1Char('\n');
}

QString KRDbItem::storedDateText(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    return KRConversionUtilities::formatDate(date, QStringLiteral("%Y-%m-%d %H:%M:%S %z"));
}

QDateTime KRDbItem::dateFromStoredText(const QString& text)
{
    // Compiled once. Apart from blanks around it the whole text must have this form, so fractions
    // of a second give an invalid date.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    // "+0530" gives 5 * 3600 + 30 * 60 = 19800 seconds and "-0530" gives -19800, so 12:00 at +0530
    // is returned as 06:30 UTC.
    int offset = m.captured(8).toInt() * 3600 + m.captured(9).toInt() * 60;
    if (m.captured(7) == QLatin1String("-"))
        offset = -offset;
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}
