#pragma once

// What one read-back check of one store found, as this device keeps it in its kv table under
// "storeCheck/<store id>", and when a store is due again.

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::stores {

enum class StoreCheckProblem { unreachable, refused };
const char* nameOf(StoreCheckProblem problem);

struct StoreCheckResult {
  int64_t checkedMs = 0;
  int64_t checked = 0;
  int64_t bytes = 0;
  int64_t failed = 0;
  int64_t marked = 0;
  int64_t onlyCopy = 0;
  std::optional<StoreCheckProblem> problem;

  // {"v": 1, "checkedMs", "checked", "bytes", "failed", "marked", "onlyCopy"[, "problem"]}.
  std::string toJson() const;
  // None unless an object with "v" 1 and an integer "checkedMs"; other counts default to 0 and an
  // unknown problem to none.
  static std::optional<StoreCheckResult> fromJson(const std::string& text);
  bool operator==(const StoreCheckResult&) const = default;
};

// At most 4 originals of 1 to 32,000,000 bytes each, 64,000,000 bytes together.
struct StoreCheckBudget {
  static constexpr int kFiles = 4;
  static constexpr int64_t kFileBytes = 32'000'000;
  static constexpr int64_t kTotalBytes = 64'000'000;
  static constexpr int kCandidates = 16;
};

inline constexpr int64_t kCheckIntervalMs = 259'200'000;       // three days after a clean check
inline constexpr int64_t kProblemCheckIntervalMs = 3'600'000;  // an hour after a problem

std::string storeCheckKey(const std::string& storeId);
// Never checked, a clock set back past the check, or the interval gone by.
bool storeCheckDue(const std::optional<StoreCheckResult>& result, int64_t nowMs);

}  // namespace ombrel::stores
