#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// A byte size in decimal units: "0 MB", "740 kB", "8.4 MB", "120 MB", "2.1 GB", "1.5 TB".
std::string formatBytes(int64_t bytes, int decimals = 1);
// Bytes done of a total, the done figure in the total's unit: "3.2 of 7.5 MB", "640 MB of about 2.1 GB".
std::string formatTransferred(int64_t done, int64_t total, bool about = false);

}  // namespace ombrel
