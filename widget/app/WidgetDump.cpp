/*
 * Writes a Qt Quick window's state to numbered pairs of PNG and JSON files, once when installed
 * and again on each user signal. installFromEnvironment does nothing unless the folder variable is
 * set and a window is given; write then grabs the picture and has describe walk the item tree.
 */
#include "widget/app/WidgetDump.h"

#include "platform/UserSignal.h"

#include <QAccessible>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

namespace {

// Goes depth first, a parent before its children. The children of an item that is left out are
// still visited.
void describe(QQuickItem* item, QJsonArray* items)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    const QVariant text = item->property("text");
    // Only named items; a text item without a name of its own answers its text as its name.
    if (!name.isEmpty() && (!text.isValid() || name != text.toString()))
        items->append(QJsonObject{{"name", name}, {"text", text.toString()}, {"visible", item->isVisible()}});
    for (QQuickItem* child : item->childItems())
        describe(child, items);
}

}

void WidgetDump::installFromEnvironment(QQuickWindow* window)
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty() || !window)
        return;
    // Becomes null when the window is destroyed, so a later signal writes nothing.
    QPointer<QQuickWindow> shown(window);
    const bool installed = UserSignal::install([shown, folder] {
        static int count = 0;
        if (shown)
            write(shown, folder, ++count);
    });
    if (installed)
        write(window, folder, 0);
}

bool WidgetDump::write(QQuickWindow* window, const QString& folder, int n)
{
    const QString base = QStringLiteral("%1/state-%2").arg(folder).arg(n);
    const bool image = window->grabWindow().save(base + QStringLiteral(".png"));
    QJsonArray items;
    describe(window->contentItem(), &items);
    const QJsonObject dump{{"visible", window->isVisible()},
                           {"active", window->isActive()},
                           {"x", window->x()},
                           {"y", window->y()},
                           {"width", window->width()},
                           {"height", window->height()},
                           {"items", items}};
    // The picture is saved before this, so a reader that sees the JSON file can expect its picture
    // to be finished. A failed picture does not stop the JSON file, but the result is false.
    QSaveFile file(base + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(dump).toJson());
    return file.commit() && image;
}
