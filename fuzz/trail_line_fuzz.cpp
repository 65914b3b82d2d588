#include <cstdlib>
#include <string_view>

#include "core/log/trail_line.h"

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = parseTrailLine(line, "app-own");
  // A line taken over always names the engine it came from.
  if (parsed && parsed->loggerName.find(" @") == std::string::npos) std::abort();
  return 0;
}
