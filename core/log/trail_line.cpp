/*
 * Turns one JSON line of the shared log into a record, or into nothing when a required field is
 * unusable or the line is the reader's own. The engine label and both numbers are strict; the
 * texts are filled in leniently.
 */
#include "core/log/trail_line.h"

#include <limits>

#include "core_base/src/json.h"

namespace ombrel {

std::optional<TrailLine> parseTrailLine(std::string_view line, std::string_view own) {
  if (line.empty()) return std::nullopt;
  auto json = parseJson(std::string(line));
  if (!json || !json->is_object()) return std::nullopt;
  auto engine = jsonText(*json, "e");
  auto t = json->find("t");
  auto l = json->find("l");
  if (!engine || *engine == own || t == json->end() || !t->is_number_integer() || l == json->end() ||
      !l->is_number_integer())
    return std::nullopt;
  // Times beyond what microseconds hold, and levels beyond an int, are not ours.
  const int64_t ms =
      t->is_number_unsigned() && t->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
          ? std::numeric_limits<int64_t>::max()
          : t->get<int64_t>();
  // mergeOthers multiplies the time by 1000, so a larger value would overflow there.
  if (ms > std::numeric_limits<int64_t>::max() / 1000 || ms < std::numeric_limits<int64_t>::min() / 1000)
    return std::nullopt;
  // An out-of-range level does not drop the line: 3000000000 passes here and becomes -1 at the int
  // check below.
  const int64_t level =
      l->is_number_unsigned() && l->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
          ? -1
          : l->get<int64_t>();
  auto n = json->find("n");
  auto m = json->find("m");
  std::string name =
      n != json->end() && n->is_string() ? n->get<std::string>() : (n != json->end() ? n->dump() : "");
  std::string message = m != json->end() ? (m->is_string() ? m->get<std::string>() : m->dump()) : "null";
  // The label is cut at its first '-': "service-4fz" gives " @service", and one without '-' stays
  // whole.
  return TrailLine{
      ms,
      level < std::numeric_limits<int>::min() || level > std::numeric_limits<int>::max() ? -1 : int(level),
      name + " @" + engine->substr(0, engine->find('-')), std::move(message), jsonText(*json, "x")};
}

}  // namespace ombrel
