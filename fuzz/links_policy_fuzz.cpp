#include <cstdlib>

#include "core_base/src/json.h"
#include "core_links/src/access/links_policy.h"
#include "core_storage/src/common/store_errors.h"

using namespace ombrel;

// A bucket's current policy as its provider answers it: adding the links statement fails only as not
// understood, gives a policy that holds exactly one links statement and does not change when applied
// again, and taking it back leaves no links statement.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string current(reinterpret_cast<const char*>(data), size);
  std::string applied;
  try {
    applied = links::linksPolicy("photos", current);
  } catch (const storage::FormatError&) {
    return 0;
  }
  if (!links::hasLinksStatement(applied)) std::abort();
  if (links::linksPolicy("photos", applied) != applied) std::abort();
  auto back = links::withoutLinksStatement(applied);
  if (back) {
    auto json = parseJson(*back);
    if (!json) std::abort();
    for (const auto& statement : (*json)["Statement"])
      if (statement.is_object() && statement.contains("Sid") && statement["Sid"] == links::kLinksStatementSid)
        std::abort();
  }
  return 0;
}
