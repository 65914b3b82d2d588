#pragma once

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"

namespace ombrel {

// The clock the views' throttled queries wait their cool-downs on: the system clock. A test gives one that
// moves as it is waited on, so a designed pause of seconds passes at once.
extern const Provider<Clock*> throttleClockProvider;

}  // namespace ombrel
