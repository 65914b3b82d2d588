#pragma once

#include <cstdint>
#include <string>

#include "core_base/src/clock.h"

namespace ombrel {

// The short age of a past moment ("just now", "5 min ago", "3 h ago", "yesterday", "4 days ago", or the
// local date "d MMM yyyy" after six days).
std::string relativeTime(int64_t momentMs, int64_t nowMs);
std::string relativeTime(int64_t momentMs, const Clock& clock);

}  // namespace ombrel
