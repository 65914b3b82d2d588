#include <cstdlib>

#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/store_errors.h"

using namespace ombrel;

// A link's settings as another device may have sealed them: the config and add readers fail only with a
// format error, a config read has an id of link-id shape, and what reads writes back to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto json = parseJson(std::string_view(reinterpret_cast<const char*>(data), size), JsonLimits{});
  if (!json) return 0;
  if (auto add = links::LinkAdd::fromJson(*json)) {
    if (add->pk.size() != 32 || add->sk.size() != 32 || add->maxBytes < 1) std::abort();
    if (links::LinkAdd::fromJson(add->toJson()) != add) std::abort();
  }
  try {
    auto config = links::LinkConfig::fromJson(*json);
    if (!links::isLinkId(config.id)) std::abort();
    if (links::LinkConfig::fromJson(config.toJson()) != config) std::abort();
  } catch (const storage::FormatError&) {
  }
  return 0;
}
