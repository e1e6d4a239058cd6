
/*
 * Runs a handler's body and turns a KRException into one log line and a false result, with the log
 * level chosen by whether the service is away.
 */
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/KRServiceFailure.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"

KR_DEFINE_LOGGER("KRServiceFailure")

bool KRServiceFailure::guard(const std::function<void()>& body, const std::function<void()>& onFailure)
{
    try {
        body();
        return true;
    } catch (const KRException& exception) {
        report(exception);
    }
    // Reached only after a KRException, and outside the try block: one raised by onFailure itself
    // goes on to the caller.
    if (onFailure)
        onFailure();
    return false;
}

void KRServiceFailure::report(const KRException& exception)
{
    const QString line = QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.")
                             .arg(exception.name(), exception.reason());
    // The service stopping or restarting is expected: a message it missed is no error.
    if (ServiceAccessPoint::isServiceAway(exception))
        KR_LOG_DEBUG(line);
    else
        KR_LOG_ERROR(line);
}
