#pragma once

// The trim screen's time labels.

#include <cstdint>
#include <string>

namespace ombrel::library {

// "1:23.4" under an hour, "1:02:03.4" from an hour on (tenths cut, not rounded).
std::string formatTrimTime(int64_t ms);

// "12.3 s" under a minute, else "2 min 05 s".
std::string formatTrimLength(int64_t ms);

}  // namespace ombrel::library
