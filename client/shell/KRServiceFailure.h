#pragma once

// The one boundary where a failed service call ends. ServiceAccessPoint::forward raises
// KRException for a message the service could not serve; the handlers of the user's
// commands, of the windows' refreshes and of the service's events run in guard(), which
// logs the failure in one form ("Exception caught. Exception name = … Exception reason = …",
// an error, or only a debug line while the service is away, since the service checker then
// shows the user that it stopped) and lets the handler put up what the user sees instead.
// Nothing goes further, into the event loop. Main thread only.

#include "core/util/KRException.h"

#include <functional>

class KRServiceFailure {
public:
    // Runs body; when it raises, the failure is reported and then onFailure runs. True when
    // body ran to its end.
    static bool guard(const std::function<void()>& body, const std::function<void()>& onFailure = {});
    static void report(const KRException& exception);
};
