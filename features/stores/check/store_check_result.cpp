/*
 * Turns a check's outcome into its stored JSON and back, and decides from it when the store is due
 * again. Reading is strict about the version and the check time, without which the interval cannot
 * be worked out, and lenient about the counts.
 */
#include "features/stores/check/store_check_result.h"

#include "core_base/src/json.h"

namespace ombrel::stores {

const char* nameOf(StoreCheckProblem problem) {
  return problem == StoreCheckProblem::refused ? "refused" : "unreachable";
}

std::string StoreCheckResult::toJson() const {
  Json json = {{"v", 1},           {"checkedMs", checkedMs}, {"checked", checked},  {"bytes", bytes},
               {"failed", failed}, {"marked", marked},       {"onlyCopy", onlyCopy}};
  if (problem) json["problem"] = nameOf(*problem);
  return json.dump();
}

std::optional<StoreCheckResult> StoreCheckResult::fromJson(const std::string& text) {
  auto json = parseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  auto v = json->find("v");
  auto checkedMs = json->find("checkedMs");
  // Text of another version counts as no result, which makes the store due.
  if (v == json->end() || !v->is_number_integer() || v->get<int64_t>() != 1) return std::nullopt;
  if (checkedMs == json->end() || !checkedMs->is_number_integer()) return std::nullopt;
  // A missing or non-integer count becomes 0 instead of spoiling the whole result.
  auto count = [&](const char* name) -> int64_t {
    auto it = json->find(name);
    return it != json->end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  StoreCheckResult result{checkedMs->get<int64_t>(), count("checked"),  count("bytes"), count("failed"),
                          count("marked"),           count("onlyCopy"), std::nullopt};
  if (auto problem = json->find("problem"); problem != json->end() && problem->is_string()) {
    // These names have to match nameOf(); other text leaves the problem empty, and the normal
    // interval then applies.
    if (*problem == "unreachable") result.problem = StoreCheckProblem::unreachable;
    if (*problem == "refused") result.problem = StoreCheckProblem::refused;
  }
  return result;
}

std::string storeCheckKey(const std::string& storeId) {
  return "storeCheck/" + storeId;
}

bool storeCheckDue(const std::optional<StoreCheckResult>& result, int64_t nowMs) {
  // A check time ahead of now means the clock went back. With checkedMs 1,000 and now 900 the
  // difference below would be -100, and the store would wait for the clock to catch up.
  if (!result || nowMs < result->checkedMs) return true;
  int64_t interval = result->problem ? kProblemCheckIntervalMs : kCheckIntervalMs;
  return nowMs - result->checkedMs >= interval;
}

}  // namespace ombrel::stores
