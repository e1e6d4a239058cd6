/*
 * Holds the process-wide bridge in a function-local static, with one mutex for reading and
 * replacing it.
 */
#include "service/core/KRClientBridge.h"

#include <mutex>

namespace {

std::mutex& bridgeLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<KRClientBridge>& installedBridge()
{
    static std::shared_ptr<KRClientBridge> bridge;
    return bridge;
}

} // namespace

std::shared_ptr<KRClientBridge> KRClientBridge::clientBridge()
{
    std::lock_guard guard(bridgeLock());
    // The returned copy shares ownership, so a replaced bridge lives until its last user finishes.
    return installedBridge();
}

void KRClientBridge::setClientBridge(std::shared_ptr<KRClientBridge> bridge)
{
    std::lock_guard guard(bridgeLock());
    installedBridge() = std::move(bridge);
}
