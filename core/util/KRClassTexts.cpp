/*
 * Loads the tables of class formats and fills the placeholders in a format. The two table files
 * are merged into one map, whose entries recordForClass hands to a builder; a builder can then
 * call fill to make the display texts. Loading reports trouble as lines in a list, whereas filling
 * raises KRException, which recordForClass turns into a failure line.
 */
#include "core/util/KRClassTexts.h"

#include "core/util/KRException.h"
#include "platform/PropertyList.h"

#include <QStringList>

#include <utility>

QString KRClassTexts::fill(const QString& format, const std::function<QString(int digit)>& argumentFor)
{
    // Each piece after the first begins just behind a "{": "Disk {0} full" splits into "Disk " and
    // "0} full".
    const QStringList pieces = format.split(QLatin1Char('{'));
    if (pieces.size() <= 1)
        return format;
    QString result = pieces.first();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        // Two brackets in a row end here as well, since "{{0}" leaves an empty piece between them.
        if (piece.size() < 2)
            throw KRException(QStringLiteral("NSRangeException"),
                              QStringLiteral("A placeholder of \"%1\" is cut short").arg(format));
        result += argumentFor(piece.at(0).isDigit() ? piece.at(0).digitValue() : 0);
        result += piece.mid(2);
    }
    return result;
}

QString KRClassTexts::fill(const QString& format, const QVariantList& arguments)
{
    return fill(format, [&](int digit) { return argumentAt(arguments, digit, format); });
}

QString KRClassTexts::argumentAt(const QVariantList& arguments, int index, const QString& format)
{
    // With two arguments the digits 0 and 1 are valid, and 2 raises.
    if (index < 0 || index >= arguments.size())
        throw KRException(QStringLiteral("NSRangeException"),
                          QStringLiteral("Argument %1 of \"%2\" is missing").arg(index).arg(format));
    return arguments.at(index).toString();
}

QVariantMap KRClassTexts::activityClasses(const QString& activityClassesPath, const QString& connectionErrorsPath,
                                          QStringList& failures)
{
    QVariantMap classes;
    const std::pair<QString, QString> tables[] = {{activityClassesPath, QStringLiteral("ActivityClasses.plist")},
                                                  {connectionErrorsPath, QStringLiteral("ConnectionErrors.plist")}};
    for (const auto& [path, fileName] : tables) {
        if (path.isEmpty()) {
            failures << QStringLiteral("Cannot get the bundle path for %1").arg(fileName);
            continue;
        }
        const QVariant table = PropertyList::readFile(path);
        // One test covers both a file that gave no value and one whose top level is not a
        // dictionary.
        if (table.typeId() != QMetaType::QVariantMap) {
            failures << QStringLiteral("Failed to load activity classes from path %1").arg(path);
            continue;
        }
        const QVariantMap entries = table.toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            classes.insert(it.key(), it.value());
    }
    return classes;
}
