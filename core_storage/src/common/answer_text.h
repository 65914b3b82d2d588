#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"

namespace ombrel::storage {

// Readers of the small texts in servers' answers (headers, XML and JSON fields).

// The text without white space at either end.
std::string_view trimSpace(std::string_view text);

// A whole number written as 1 to 18 decimal digits, so it always fits; any other text is nothing.
std::optional<int64_t> decimalDigits(std::string_view text);

// The text in ASCII lower case (header names, hosts, schemes, error texts).
std::string lowerAscii(std::string_view text);

// A body as strict UTF-8 JSON, or none.
std::optional<Json> jsonAnswer(ByteView body);

// The value of the first form field of that name, or null.
const std::string* formField(const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::string& name);

class StoreException;

// Throws the error as its own class.
[[noreturn]] void raiseStoreError(const std::unique_ptr<StoreException>& error);

}  // namespace ombrel::storage
