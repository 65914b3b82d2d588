/*
 * Turns a stored JSON record into a mirror bucket description, testing the version before the
 * other fields and leaving the S3 part to S3Config::fromJson.
 */
#include "core_storage/src/s3/mirror_target.h"

#include <cmath>
#include <limits>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

MirrorTarget MirrorTarget::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("mirror target is not an object");
  auto v = json.find("v");
  if (v == json.end() || !v->is_number_integer() || v->get<int64_t>() != 1)
    throw FormatError("unsupported mirror target version");
  // The field name goes into the error, as in "mirror target libraryId".
  auto text = [&](const char* name) {
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) throw FormatError(std::string("mirror target ") + name);
    return it->get<std::string>();
  };
  auto s3 = json.find("s3");
  if (s3 == json.end() || !s3->is_object()) throw FormatError("mirror target s3");
  auto created = json.find("createdMs");
  if (created == json.end() || !created->is_number()) throw FormatError("mirror target createdMs");
  // A number written as a double is truncated, as the earlier versions read it.
  double ms = created->get<double>();
  // The bound lies just under 2^53, so the cast to int64_t below stays defined and whole
  // milliseconds are exact.
  if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) throw FormatError("mirror target createdMs");
  // Integers skip the double; 1700000000000.9 becomes 1700000000000.
  int64_t createdMs = created->is_number_integer() ? created->get<int64_t>() : static_cast<int64_t>(ms);
  return MirrorTarget(text("id"), text("libraryId"), S3Config::fromJson(*s3), createdMs);
}

std::string MirrorTarget::toString() const {
  return "MirrorTarget(" + id_ + ", " + s3_.toString() + ")";
}

}  // namespace ombrel::storage
