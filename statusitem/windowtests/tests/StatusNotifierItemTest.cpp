// The status item as desktop panels see it: with a StatusNotifierWatcher on a private session
// bus the icon is published as a StatusNotifierItem, and its icon and menu read back over the
// StatusNotifierItem and dbusmenu interfaces.
#include "statusitem/StatusbarObject.h"

#include "client/testing/XvfbTestEnvironment.h"
#include "platform/BusConnection.h"
#include "testing/JoinedThread.h"
#include "testing/PrivateSystemBus.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// readItem talks to the item itself, so this name serves the test's fake only: it is claimed at
// the start and given back at the end.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The panel's side: records the items that register. Served on a thread of its own, so that
// the tray icon's calls from the main thread are answered while the main thread waits.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // A fixed yes: under the protocol an item may choose another way to show itself when no host
    // is registered.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        // Registrations arrive on the watcher's thread while the test polls from the main one, so
        // the list is copied out under the lock.
        std::lock_guard guard(m_lock);
        return m_items;
    }

public slots:
    // QtDBus fills in the trailing QDBusMessage itself; it is not part of the D-Bus signature, and
    // gives the slot the caller's unique name. A caller ":1.5" that registers
    // "/StatusNotifierItem" is kept as ":1.5/StatusNotifierItem", while a plain bus name is kept
    // as it came. readItem takes both forms apart.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        std::lock_guard guard(m_lock);
        // An item may give its object path or its bus name.
        m_items << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    // Mutable because items() is const and still has to lock.
    mutable std::mutex m_lock;
    QStringList m_items;
};

// One entry of the IconPixmap property, whose D-Bus type is a(iiay): the field order here is the
// order on the wire.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb; // network byte order
};

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// The test only reads pixmaps, but qDBusRegisterMetaType needs both operators to compile.
QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

// A dbusmenu layout item: id, properties, children.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// A layout has the D-Bus type (ia{sv}av). Its children are variants, each wrapping another such
// structure, so the operator unwraps one and calls itself on it; an item without children ends the
// recursion with an empty array.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuLayout childItem;
        child.variant().value<QDBusArgument>() >> childItem;
        item.children << childItem;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed and opened again around it. It must also come before the types are
// registered.
Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(MenuLayout)

namespace {

// What the panel reads of the item; read on a thread of its own with a connection of its own.
struct ReadBack {
    // The labels and enabled lists run in parallel, one entry in each for every menu item that is
    // not a separator. An empty error means that the property reads and GetLayout were answered.
    QList<IconPixmap> icons;
    QString status;
    QString menuPath;
    QStringList labels;
    QList<bool> enabled;
    QString error;
};

// Blocks on every call, so it must not run on the thread that answers for the item. The connection
// is found again by its name "panel": later reads share it until the test disconnects it.
ReadBack readItem(const QString& address, const QString& item)
{
    ReadBack read;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("panel"));
    // ":1.5/StatusNotifierItem" splits into ":1.5" and "/StatusNotifierItem"; a deeper path keeps
    // its further slashes. A name without a slash gets the protocol's usual path.
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                         : QStringLiteral("/StatusNotifierItem");
    // Plain messages: an interface object would introspect and keep what it learnt.
    const auto call = [&](const QString& objectPath, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interface, method);
        message.setArguments(arguments);
        return bus.call(message);
    };
    // A failed read adds a line to the error and returns an invalid QVariant, so the fields taken
    // from it stay empty and the remaining reads still go on.
    const auto property = [&](const char* name) {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            read.error += QString::fromLatin1(name) + QStringLiteral(": ") + reply.errorMessage() + QLatin1Char('\n');
            return QVariant();
        }
        // Get answers with a single variant, which is opened here to reach the value.
        return reply.arguments().first().value<QDBusVariant>().variant();
    };
    const QVariant pixmaps = property("IconPixmap");
    // QtDBus hands over a compound value within a variant as a QDBusArgument still to be unpacked.
    // After a failed read there is none, and the icon list stays empty.
    if (pixmaps.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = pixmaps.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            IconPixmap pixmap;
            argument >> pixmap;
            read.icons << pixmap;
        }
        argument.endArray();
    }
    read.status = property("Status").toString();
    read.menuPath = property("Menu").value<QDBusObjectPath>().path();
    if (read.menuPath.isEmpty())
        return read;
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    // Tells the menu's owner that the root, item 0, is about to be shown, so that it can bring the
    // menu up to date before the layout is asked for. The answer does not matter here.
    call(read.menuPath, dbusmenu, QStringLiteral("AboutToShow"), {0});
    // From the root, to any depth (-1), with all properties (an empty list of names). The reply
    // holds a revision number and then the layout, hence the two arguments expected.
    const QDBusMessage layout = call(read.menuPath, dbusmenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) {
        read.error += QStringLiteral("GetLayout: ") + layout.errorMessage();
        return read;
    }
    MenuLayout root;
    layout.arguments().at(1).value<QDBusArgument>() >> root;
    for (const MenuLayout& child : root.children) {
        if (child.properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator"))
            continue;
        read.labels << child.properties.value(QStringLiteral("label")).toString();
        // dbusmenu leaves out properties that have their default value, so an item without
        // "enabled" is enabled.
        read.enabled << child.properties.value(QStringLiteral("enabled"), true).toBool();
    }
    return read;
}

// Keeps the blocking calls off the main thread, where the status item lives. The result is written
// before the flag is set and is returned only after the join, so the two threads do not touch it
// at the same time.
ReadBack readOnThread(const QString& address, const QString& item)
{
    ReadBack read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read = readItem(address, item);
        done = true;
    });
    waitFor([&] { return bool(done); }, 30000);
    reader.join();
    return read;
}

// The image as the item sends it: ARGB32, each pixel in network byte order.
QByteArray networkOrderARGB(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            // Written channel by channel, the bytes do not depend on the machine's byte order:
            // opaque red gives ff ff 00 00.
            const QRgb pixel = argb.pixel(x, y);
            bytes.append(char(qAlpha(pixel))).append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
        }
    return bytes;
}

// An exact match in size and in every byte; one matching pixmap among the sizes sent is enough.
bool hasIcon(const ReadBack& read, const QImage& image)
{
    const QByteArray expected = networkOrderARGB(image);
    return std::any_of(read.icons.begin(), read.icons.end(), [&](const IconPixmap& pixmap) {
        return pixmap.width == image.width() && pixmap.height == image.height() && pixmap.argb == expected;
    });
}

} // namespace

TEST(StatusNotifierItem, IconAndMenuReadBackOverDBus)
{
    KAVRO_REQUIRE_XVFB();
    PrivateSystemBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    // Qt opens its session bus connection on first use and keeps it, so the address must be set
    // before the status item is made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<QList<IconPixmap>>();

    // Made and moved before its thread starts, so the thread sees it whole; its connection
    // goes with it.
    FakeWatcher watcher;
    // Declared after the watcher, so that when an ASSERT returns early the thread object is
    // destroyed first.
    JoinedThread watcherThread;
    watcher.moveToThread(&watcherThread);
    watcherThread.start();
    QDBusConnection watcherBus = BusConnection::forReceiver(&watcher, bus.address(), QStringLiteral("watcher"));
    ASSERT_TRUE(watcherBus.isConnected());
    ASSERT_TRUE(watcherBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    // The name is claimed last: whoever sees it on the bus finds the object already there.
    ASSERT_TRUE(watcherBus.registerService(kWatcherService));

    {
        // The inner block drops the test's hold on the status item before the watcher gives up its
        // name and its thread is joined.
        StatusbarObject::Options standalone;
        standalone.pollService = false;
        standalone.linkToService = false;
        standalone.serveClient = false;
        const auto object = StatusbarObject::statusBarObject(standalone);
        ASSERT_TRUE(waitFor([&] { return !watcher.items().isEmpty(); }, 10000));
        const QString item = watcher.items().first();

        // No session: the grey icon.
        ReadBack read = readOnThread(bus.address(), item);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_TRUE(hasIcon(read, object->notOkImage()));
        EXPECT_FALSE(hasIcon(read, object->okImage()));
        EXPECT_EQ(read.labels, (QStringList{"Open Kavro...", "Kavro Icon Animation: On", "Turn Kavro Icon Animation Off",
                                            "Open Kavro Preferences..."}));
        // Matches the labels by position: only the second, the line that tells the animation's
        // state, is disabled.
        EXPECT_EQ(read.enabled, (QList<bool>{true, false, true, true}));

        // A session: the colour icon.
        object->setServiceFlags(true, true, false);
        object->connectedToDromo();
        // The new icon need not be out at once, so each try reads the item afresh.
        ASSERT_TRUE(waitFor([&] { return hasIcon(readOnThread(bus.address(), item), object->okImage()); }, 10000));
    }
    watcherBus.unregisterService(kWatcherService);
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    watcherThread.join();
}

#include "StatusNotifierItemTest.moc"
