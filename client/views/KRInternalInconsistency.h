#pragma once

#include "core/util/KRException.h"

// The platform's name for a broken internal assumption, raised by the outline views'
// consistency checks.
inline const QString NSInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
