#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"
#include "core_sync/src/db/db_value.h"

namespace ombrel::sync {

// A string-keyed map from JSON text; nothing when the text is not well-formed JSON, not an object, or
// nests more than 100 levels.
std::optional<Json> decodeJsonMap(std::string_view text);

// Whether JSON text nests arrays and objects more than 100 levels (strings and escapes respected).
bool nestsTooDeep(std::string_view text);

// The files columns copied from an opened metadata object, `jsonText` being its text as decrypted: every
// derived column is written, null when the record has no usable value.
db::ColumnMap metaColumns(const Json& meta, const std::string& jsonText);

}  // namespace ombrel::sync
