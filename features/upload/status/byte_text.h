#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// Bytes done of a total, the done figure in the total's unit: "3.2 of 7.5 MB", "640 MB of about 2.1 GB".
std::string formatTransferred(int64_t done, int64_t total, bool about = false);

}  // namespace ombrel
