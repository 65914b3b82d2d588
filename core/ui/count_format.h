#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// "1,234": the one count format of the app's texts, a comma between thousands.
std::string formatCount(int64_t count);

}  // namespace ombrel
