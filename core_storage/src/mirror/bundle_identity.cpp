/*
 * Reads a library id and a generation out of a key bundle's JSON: a missing id fails the parse,
 * while an unusable generation falls back to 0.
 */
#include "core_storage/src/mirror/bundle_identity.h"

#include <string_view>

#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

BundleIdentity BundleIdentity::parse(ByteView bytes) {
  auto json = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!json || !json->is_object()) throw FormatError("key bundle");
  auto id = jsonText(*json, "libraryId");
  if (!id || id->empty()) throw FormatError("key bundle");
  BundleIdentity identity{*id, 0};
  // The range test comes before the conversion to int64_t: 9223372036854775808, one above the
  // largest value, leaves the generation at 0 instead of wrapping to a negative number.
  auto generation = json->find("generation");
  if (generation != json->end() && generation->is_number_integer() &&
      !(generation->is_number_unsigned() && generation->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
    identity.generation = generation->get<int64_t>();
  return identity;
}

}  // namespace ombrel::storage
