#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64Encode(ByteView bytes);
// The same text added to the end of `out`.
void appendBase64(std::string& out, ByteView bytes);

// Strict reader of the standard form: padded, standard alphabet, padding only at the end.
std::optional<Bytes> base64Decode(std::string_view text);

// Lenient reader for fields other writers may have produced: the URL-safe alphabet is taken as the
// standard one, percent-escapes of "+", "/" and "=" are decoded and missing padding is added before
// strict decoding. Text that still cannot be decoded gives nothing.
std::optional<Bytes> base64DecodeLenient(std::string_view text);

}  // namespace ombrel
