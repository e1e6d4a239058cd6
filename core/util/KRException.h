#pragma once

#include "platform/NamedException.h"

#include <QPair>
#include <QString>

#include <exception>

// The suite's exception is the platform's: what the inter-process layer raises is caught
// as a KRException, and a KRException raised by a handler reaches the caller whole.
using KRException = NamedException;

// Inside a catch block: the name and reason of whatever was thrown, for catch-all log lines.
inline QPair<QString, QString> describeCurrentException()
{
    try {
        throw;
    } catch (const KRException& exception) {
        return {exception.name(), exception.reason()};
    } catch (const std::exception& exception) {
        return {QStringLiteral("std::exception"), QString::fromLocal8Bit(exception.what())};
    } catch (...) {
        return {QStringLiteral("unknown"), QString()};
    }
}
