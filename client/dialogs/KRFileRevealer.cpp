/*
 * Asks the desktop's file manager over D-Bus to show a path, and opens the holding folder instead
 * when the bus is not connected or the call ends in an error. The callback gets one answer per
 * request: inside reveal itself when there is no connection, otherwise later, when the reply
 * arrives. The bus and the folder opener can be replaced through two function-local statics shared
 * by the whole process.
 */
#include "client/dialogs/KRFileRevealer.h"

#include "core/util/KRLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

#include <optional>

KR_DEFINE_LOGGER("KRFileRevealer")

namespace {

std::optional<QDBusConnection>& testBus()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

std::function<bool(const QUrl&)>& folderOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool openHoldingFolder(const QString& path)
{
    // For "/home/a/b.txt" the folder opened is "/home/a", so the fallback shows the item's
    // surroundings without selecting it.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    return folderOpener() ? folderOpener()(folder) : QDesktopServices::openUrl(folder);
}

}

void KRFileRevealer::setBus(const QDBusConnection& bus)
{
    testBus() = bus;
}

void KRFileRevealer::useSessionBus()
{
    testBus().reset();
}

void KRFileRevealer::setFolderOpener(std::function<bool(const QUrl&)> opener)
{
    folderOpener() = std::move(opener);
}

void KRFileRevealer::reveal(const QString& path, std::function<void(bool)> done)
{
    const QDBusConnection bus = testBus() ? *testBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(openHoldingFolder(path));
        return;
    }
    QDBusMessage showItems = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    showItems << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // After 10000 ms without a reply the call finishes as an error, which leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItems, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path, done](QDBusPendingCallWatcher* call) {
        // The watcher has no parent and is still emitting its signal here, so its deletion waits
        // for the event loop.
        call->deleteLater();
        const QDBusPendingReply<> reply = *call;
        if (!reply.isError()) {
            done(true);
            return;
        }
        KR_LOG_DEBUG(QStringLiteral("No file manager shows items: %1").arg(reply.error().message()));
        done(openHoldingFolder(path));
    });
}
