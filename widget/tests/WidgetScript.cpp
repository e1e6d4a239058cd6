/*
 * Compiles an inline QML script around one plug-in object and lets C++ call its functions by name.
 * The constructor builds the object once, and call() then invokes a function on it synchronously
 * and returns the answer as a QVariant. figures() uses the same path to collect a whole set of
 * answers in one map.
 */
#include "widget/tests/WidgetScript.h"

#include <QtQml/qqmlextensionplugin.h>

// A statically linked plug-in needs this reference, or the script's import may find no module.
Q_IMPORT_QML_PLUGIN(Kavro_WidgetPlugin)

namespace {

// Functions wrapping calls without an answer return true, so a completed call differs from a
// failed one, which yields an invalid QVariant.
const QByteArray kScript = R"(
import QtQuick
import Kavro.Widget

QtObject {
    property KavroWidgetPlugin plugin: KavroWidgetPlugin {}
    function figures(width) {
        return {
            "isConnected": plugin.isConnected(),
            "getServiceStateText": plugin.getServiceStateText(),
            "getDromoName": plugin.getDromoName(width),
            "getComputersBackedUp": plugin.getComputersBackedUp(),
            "getFilesBackedUp": plugin.getFilesBackedUp(),
            "getLastCompleted": plugin.getLastCompleted(),
            "isInitialFilesBackupInProgress": plugin.isInitialFilesBackupInProgress(),
            "isFilesBackupInProgress": plugin.isFilesBackupInProgress(),
            "getFilesRemaining": plugin.getFilesRemaining(),
            "getPercentage": plugin.getPercentage(),
            "getPercentageValueAsString": plugin.getPercentageValueAsString(),
            "getFreeSpaceValueAsString": plugin.getFreeSpaceValueAsString(),
            "getNeededWidth": plugin.getNeededWidth()
        }
    }
    function logMessage(text) { plugin.logMessage(text); return true }
    function unregisterFromServiceNotifications() { plugin.unregisterFromServiceNotifications(); return true }
    function registerToServiceNotifications() { plugin.registerToServiceNotifications(); return true }
    function getDromoName(width) { return plugin.getDromoName(width) }
}
)";

} // namespace

WidgetScript::WidgetScript()
{
    QQmlComponent component(&m_engine);
    component.setData(kScript, QUrl::fromLocalFile(QStringLiteral("/WidgetScript.qml")));
    // The caller owns what create() returns; it is null if the script fails to compile.
    m_object.reset(component.create());
    if (!m_object)
        m_errors = component.errorString();
}

QVariant WidgetScript::call(const char* function, const QVariant& argument)
{
    QVariant result;
    // Untyped QML parameters and results are QVariant, and the argument count must match the
    // function's.
    if (argument.isValid())
        QMetaObject::invokeMethod(m_object.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(m_object.get(), function, Q_RETURN_ARG(QVariant, result));
    return result;
}

QVariantMap WidgetScript::figures(int width)
{
    return call("figures", width).toMap();
}
