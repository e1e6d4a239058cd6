#pragma once

#include "platform/NamedException.h"

// The suite's exception is the platform's: what the inter-process layer raises is caught
// as a KRException, and a KRException raised by a handler reaches the caller whole.
using KRException = NamedException;
