#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::links {

// URL-safe base64 ("-", "_") without padding: the form of keys and salts in link addresses.
std::string base64UrlNoPad(ByteView bytes);

// Reads URL-safe base64 with or without its padding; the standard alphabet's "+" and "/" are refused.
std::optional<Bytes> base64UrlLoose(std::string_view text);

}  // namespace ombrel::links
