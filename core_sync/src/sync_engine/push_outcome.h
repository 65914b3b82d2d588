#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::sync {

// What a push run by another step reports: batches sent and its problem lines.
struct PushOutcome {
  int64_t pushed = 0;
  std::vector<std::string> errors;
};

}  // namespace ombrel::sync
