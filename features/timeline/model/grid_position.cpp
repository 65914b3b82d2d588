/*
 * Turns a grid's place into compact JSON text and back, and names the key it is kept under.
 * Parsing answers nullopt for text it can't use, so callers need to handle having no place.
 */
#include "features/timeline/model/grid_position.h"

#include "core_base/src/json.h"

namespace ombrel {

std::string GridPosition::toText() const {
  Json json = Json::object();
  json["v"] = 1;
  json["id"] = id;
  json["ms"] = ms;
  return compactJson(json);
}

std::optional<GridPosition> GridPosition::parse(std::string_view text) {
  auto json = parseJson(text, JsonLimits{64 * 1024, 8});
  if (!json || !json->is_object()) return std::nullopt;
  auto id = json->find("id");
  auto ms = json->find("ms");
  // Types are checked before the `get` calls below, which would throw on a mismatch. A fractional
  // "ms" is refused, a negative one accepted.
  if (id == json->end() || !id->is_string() || ms == json->end() || !ms->is_number_integer()) {
    return std::nullopt;
  }
  // Integers beyond 64 bits signed come back unsigned: not a time.
  if (ms->is_number_unsigned() && ms->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return GridPosition{id->get<std::string>(), ms->get<int64_t>()};
}

std::string gridPositionKvKey(const std::string& positionKey) {
  return "ui.gridPosition." + positionKey;
}

}  // namespace ombrel
