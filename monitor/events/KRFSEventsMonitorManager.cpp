/*
 * Picks one file-system event monitor for the process and passes calls on to it. getInstance()
 * creates the manager under a lock and init() maps the system version to a monitor, which is
 * either the built-in one or one loaded from a shared object after its file has been checked. The
 * forwarding methods all read the same pointer, which only loadPluginForOSVersion() sets, so the
 * choice has to be made before they are of use. They take no lock of their own and leave that to
 * the monitor.
 */
#include "monitor/events/KRFSEventsMonitorManager.h"

#include "core/util/KRLog.h"
#include "monitor/events/KRFSEventsMonitorPanther.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

#include <QFile>

#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRFSEventsMonitorManager")

namespace {

KRFSEventsMonitorManager* kEventsMonitorManager = nullptr;
std::mutex kEventsMonitorManagerLock;

// Who must own a plug-in: the owner of the machine's root folder, so root, or the test
// root's owner under a test root.
uid_t trustedOwner()
{
    struct stat st {};
    // If the folder can't be examined, the owner falls back to root, the strictest choice.
    if (::stat(QFile::encodeName(Paths::machinePath(QStringLiteral("/"))).constData(), &st) != 0)
        return 0;
    return st.st_uid;
}

}

KRFSEventsMonitorManager* KRFSEventsMonitorManager::getInstance()
{
    // Held through init() as well, so two first callers can't both load a monitor. A manager that
    // fails is deleted and the pointer stays null, which lets the next call try again.
    std::lock_guard guard(kEventsMonitorManagerLock);
    if (!kEventsMonitorManager) {
        auto* manager = new KRFSEventsMonitorManager;
        if (manager->init())
            kEventsMonitorManager = manager;
        else
            delete manager;
    }
    return kEventsMonitorManager;
}

QString KRFSEventsMonitorManager::pluginPath(const QString& bundleName)
{
    return Paths::location(Paths::PluginsFolder) + QLatin1Char('/') + bundleName;
}

QString KRFSEventsMonitorManager::tigerPluginName()
{
    return QStringLiteral("TigerFolderWatch.so");
}

QString KRFSEventsMonitorManager::leopardPluginName()
{
    return QStringLiteral("LeopardFolderWatch.so");
}

bool KRFSEventsMonitorManager::init()
{
    const unsigned version = SystemInfo::systemVersion();
    if (version == 0) {
        _pluginVersion = None;
        return false;
    }
    // Clears the lowest four bits, so that 0x1049 becomes 0x1040 and matches a case in
    // loadPluginForOSVersion().
    const unsigned v = version & 0xFFF0;
    if (loadPluginForOSVersion(v)) {
        KR_LOG_INFO(QStringLiteral("File system plugin loaded."));
    } else {
        KR_LOG_ERROR(QStringLiteral("File system plugin load failed!"));
        // At 0x1030 the built-in monitor was already the first choice, so only higher versions
        // have something to fall back to. 0x1060, for example, matches no case, fails the first
        // load and ends up here.
        if (v > 0x1030) {
            KR_LOG_ERROR(QStringLiteral("Falling back to Panther plugin..."));
            if (loadPluginForOSVersion(0x1030))
                KR_LOG_INFO(QStringLiteral("File system plugin for Panther loaded."));
            else
                KR_LOG_ERROR(QStringLiteral("File system plugin failed to be loaded for Panther too!"));
        }
    }
    // Versions below 0x1030 match no case and get no fallback, so they leave None and make init()
    // fail.
    return _pluginVersion != None;
}

bool KRFSEventsMonitorManager::loadPluginForOSVersion(unsigned version)
{
    // Cleared first so that a failed attempt can't leave the monitor of an earlier one in use.
    _pluginObject = nullptr;
    switch (version) {
    case 0x1030:
        _pluginVersion = Panther;
        KR_LOG_INFO(QStringLiteral("Loading file system plugin for Panther"));
        _pluginObject = KRFSEventsMonitorPanther::getInstance();
        break;
    case 0x1040:
        _pluginVersion = Tiger;
        KR_LOG_INFO(QStringLiteral("Loading file system plugin for Tiger"));
        _pluginObject = loadPlugin(pluginPath(tigerPluginName()), QStringLiteral("KRFSEventsMonitorTiger"));
        break;
    case 0x1050:
        _pluginVersion = Leopard;
        KR_LOG_INFO(QStringLiteral("Loading file system plugin for Leopard"));
        _pluginObject =
            loadPlugin(pluginPath(leopardPluginName()), QStringLiteral("KRFSEventsMonitorLeopard"));
        break;
    default:
        _pluginVersion = None;
        break;
    }
    return _pluginObject != nullptr;
}

// Loads the shared object from the very file that was checked (through its open
// descriptor, so it cannot be swapped in between) and asks its factory for the monitor.
KRFSEventsMonitorProtocol* KRFSEventsMonitorManager::loadPlugin(const QString& path, const QString& className)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // The descriptor stays open from the check until dlopen(), which ties both to the same file.
    // O_CLOEXEC keeps it from passing to a program started meanwhile.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        KR_LOG_ERROR(QStringLiteral("File system plugin %1 could not be opened: %2")
                         .arg(path, QString::fromLocal8Bit(::strerror(errno))));
        return nullptr;
    }
    struct stat st {};
    const uid_t owner = trustedOwner();
    // Uses the open descriptor, not the path. Mode 0755 passes, while 0775 is refused because the
    // group may write.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner
        || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        KR_LOG_ERROR(QStringLiteral("Refused file system plugin %1 (owner %2, mode %3): it must be a file "
                                    "owned by %4 that nobody else may write")
                         .arg(path)
                         .arg(st.st_uid)
                         .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                         .arg(owner));
        ::close(fd);
        return nullptr;
    }
    // With descriptor 7 this gives /proc/self/fd/7, which leads to the file already open. Once
    // dlopen() returns, the mapping no longer needs the descriptor.
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(fd);
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the module's symbols from serving libraries loaded later.
    void* handle = ::dlopen(fdPath.constData(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) {
        KR_LOG_ERROR(QStringLiteral("File system plugin %1 could not be loaded: %2")
                         .arg(path, QString::fromLocal8Bit(::dlerror())));
        return nullptr;
    }
    // Gives, for example, KRFSEventsMonitorTiger_getInstance. dlsym() compares the exact name, so
    // a plug-in must export its factory without C++ name mangling.
    const QByteArray symbol = className.toLatin1() + "_getInstance";
    const auto getInstance = reinterpret_cast<KRFSEventsMonitorGetInstance>(::dlsym(handle, symbol.constData()));
    if (!getInstance) {
        KR_LOG_ERROR(QStringLiteral("File system plugin %1 has no class %2").arg(path, className));
        return nullptr;
    }
    // The module stays loaded: its monitor lives as long as the process.
    return getInstance();
}

int KRFSEventsMonitorManager::addPath(const QString& path, void* userData, bool* isMonitorFull)
{
    // Without a monitor isMonitorFull is not written, so the caller should set it beforehand.
    return _pluginObject ? _pluginObject->addPath(path, userData, isMonitorFull) : 0;
}

void KRFSEventsMonitorManager::removePath(const QString& path)
{
    if (_pluginObject)
        _pluginObject->removePath(path);
}

std::optional<KRFSChangeInfo> KRFSEventsMonitorManager::pollForChanges()
{
    return _pluginObject ? _pluginObject->pollForChanges() : std::nullopt;
}

void KRFSEventsMonitorManager::removeFileDescriptor(int descriptor)
{
    if (_pluginObject)
        _pluginObject->removeFileDescriptor(descriptor);
}

bool KRFSEventsMonitorManager::isFileDescriptorAdded(int descriptor)
{
    return _pluginObject && _pluginObject->isFileDescriptorAdded(descriptor);
}

bool KRFSEventsMonitorManager::isPathAdded(const QString& path)
{
    return _pluginObject && _pluginObject->isPathAdded(path);
}

bool KRFSEventsMonitorManager::implementsKQueue()
{
    return _pluginObject && _pluginObject->implementsKQueue();
}

void KRFSEventsMonitorManager::reset(double latency)
{
    if (_pluginObject)
        _pluginObject->reset(latency);
}

void KRFSEventsMonitorManager::destroy()
{
    // The pointer is kept, so a later reset() reaches the same monitor.
    if (_pluginObject)
        _pluginObject->destroy();
}
