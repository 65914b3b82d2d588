#pragma once

#include <cstdint>
#include <string>

#include "core_base/src/clock.h"

namespace ombrel {

// The short age of a past moment ("just now", "5 min ago", "3 h ago", "yesterday", "4 days ago", or the
// local date "d MMM yyyy" after six days).
std::string relativeTime(int64_t momentMs, int64_t nowMs);
std::string relativeTime(int64_t momentMs, const Clock& clock);

// Calendar days from the local date of `aMs` to that of `bMs`: 0 on the same date, 1 on the next, negative
// when b's date comes first. Times of day and summer-time changes do not count.
int64_t daysBetween(int64_t aMs, int64_t bMs);

}  // namespace ombrel
