/*
 * Keeps the registered link in an atomic pointer, so threads can fetch it without taking a mutex.
 */
#include "service/work/KRServiceManagerLink.h"

#include <atomic>

namespace {

std::atomic<KRServiceManagerLink*> registeredLink{nullptr};

}

KRServiceManagerLink* KRServiceManagerLink::getInstance()
{
    return registeredLink.load();
}

void KRServiceManagerLink::setInstance(KRServiceManagerLink* link)
{
    registeredLink.store(link);
}
