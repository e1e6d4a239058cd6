#pragma once

// What a user must never read in a window of the program, found in a state dump
// (KRWindowDump): a text key instead of its text, the XML of a texts file that a translation
// swallowed, or nothing where a label belongs (a tab, a menu or its item, a button with neither
// a picture nor a label beside it). Each fault as "<where> shows <fault>: <text>".
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace visibletexts {

inline QString faultOf(const QString& text, bool labelExpected)
{
    static const QRegularExpression key(QStringLiteral("^KR[A-Za-z][A-Za-z0-9]*$"));
    if (labelExpected && text.trimmed().isEmpty())
        return QStringLiteral("empty");
    if (key.match(text).hasMatch())
        return QStringLiteral("a text key");
    for (const char* markup : {"<source", "</source", "<translation", "</translation", "<message", "</message",
                               "<context", "</context", "&lt;", "&gt;"})
        if (text.contains(QLatin1String(markup)))
            return QStringLiteral("the markup of a texts file");
    return {};
}

inline void check(QStringList* faults, const QString& where, const QString& text, bool labelExpected = false)
{
    if (const QString fault = faultOf(text, labelExpected); !fault.isEmpty())
        faults->append(QStringLiteral("%1 shows %2: \"%3\"").arg(where, fault, text));
}

inline void checkWidgets(QStringList* faults, const QString& window, const QJsonArray& widgets)
{
    for (const QJsonValue& value : widgets) {
        const QJsonObject widget = value.toObject();
        const QString where = window + QStringLiteral(" / ") + widget.value("name").toString();
        const QString kind = widget.value("class").toString();
        const bool button = kind.endsWith(QLatin1String("Button")) || kind == QLatin1String("QCheckBox");
        if (widget.contains("text"))
            check(faults, where, widget.value("text").toString(),
                  button && !widget.value("icon").toBool() && !widget.contains("label"));
        if (widget.contains("label"))
            check(faults, where + QStringLiteral(" label"), widget.value("label").toString(), true);
        for (const char* whole : {"fullText", "informativeText"})
            if (widget.contains(whole))
                check(faults, where, widget.value(whole).toString());
        for (const QJsonValue& segment : widget.value("segments").toArray())
            check(faults, where + QStringLiteral(" tab"), segment.toObject().value("text").toString(), true);
        for (const QJsonValue& row : widget.value("rows").toArray())
            for (const QJsonValue& cell : row.toArray())
                check(faults, where + QStringLiteral(" row"), cell.toString());
    }
}

} // namespace visibletexts

// Every fault of the dump's main window, menus and other windows.
inline QStringList faultyVisibleTexts(const QJsonObject& dump)
{
    QStringList faults;
    visibletexts::check(&faults, QStringLiteral("main window title"), dump.value("title").toString());
    visibletexts::checkWidgets(&faults, QStringLiteral("main window"), dump.value("widgets").toArray());
    for (const QJsonValue& value : dump.value("menus").toArray()) {
        const QJsonObject menu = value.toObject();
        const QString title = menu.value("title").toString();
        visibletexts::check(&faults, QStringLiteral("menu bar"), title, true);
        for (const QJsonValue& item : menu.value("items").toArray())
            visibletexts::check(&faults, QStringLiteral("menu ") + title, item.toString(), true);
    }
    for (const QJsonValue& value : dump.value("windows").toArray()) {
        const QJsonObject window = value.toObject();
        const QString name = window.value("name").toString();
        visibletexts::check(&faults, name + QStringLiteral(" title"), window.value("title").toString());
        visibletexts::checkWidgets(&faults, name, window.value("widgets").toArray());
    }
    return faults;
}
