// KavroWidget: the backup state at a glance, in a small frameless window whose script
// calls the "Kavro.Widget" plug-in.
#include "widget/app/WidgetDump.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kavro_WidgetPlugin)

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/kavro/app/KavroWidget.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    WidgetDump::installFromEnvironment(qobject_cast<QQuickWindow*>(engine.rootObjects().first()));
    return application.exec();
}
