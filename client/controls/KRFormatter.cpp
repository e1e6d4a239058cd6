/*
 * Connects Qt's validation to the accept-or-refuse decision of the subclasses. validate calls the
 * virtual check, which can finish through accept or refuse; refuse fills the outputs, then beeps
 * through a handler shared by all formatters.
 */
#include "client/controls/KRFormatter.h"

#include <QApplication>

namespace {
std::function<void()>& beepHandler()
{
    static std::function<void()> handler;
    return handler;
}
}

QString KRFormatter::stringForObjectValue(const QVariant& value) const
{
    // No conversion takes place: the number 5 gives a null string, not the text 5.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return {};
}

QValidator::State KRFormatter::validate(QString& input, int&) const
{
    QString editing;
    QString error;
    return isPartialStringValid(input, &editing, &error) ? Acceptable : Invalid;
}

void KRFormatter::beep()
{
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

void KRFormatter::setBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}

bool KRFormatter::refuse(QString* newEditingString, QString* error, const QString& text) const
{
    // Either output may be null when the caller does not need it.
    if (newEditingString)
        *newEditingString = QString();
    if (error)
        *error = text;
    beep();
    return false;
}

bool KRFormatter::accept(const QString& partialString, QString* newEditingString)
{
    if (newEditingString)
        *newEditingString = partialString;
    return true;
}
