#pragma once

// The main controller after its first activation, its service checker stopped by a first
// check: otherwise the activation that a modal alert brings about in the middle of a test
// would be the first one and start the checker there. Needs the test clock.

#include "client/shell/KavroMainController.h"
#include "platform/Clock.h"

inline KavroMainController* activatedMainController()
{
    KavroMainController* controller = KavroMainController::getInstance();
    controller->applicationDidBecomeActive();
    // The first check stops the checker when the service answers; without a service it
    // goes on, on the test clock, until the test ends.
    Clock::advance(0.1);
    return controller;
}
