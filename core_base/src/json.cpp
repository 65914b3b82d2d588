#include "core_base/src/json.h"

namespace ombrel {

std::optional<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string compactJson(const Json& value) {
  return value.dump();
}

}  // namespace ombrel
