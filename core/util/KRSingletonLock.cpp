/*
 * Creates the shared lock on first use and never destroys it.
 */
#include "core/util/KRSingletonLock.h"

KRSingletonLock* KRSingletonLock::getInstance()
{
    static KRSingletonLock* const instance = new KRSingletonLock;
    return instance;
}
