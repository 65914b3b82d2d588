#pragma once

#include <optional>
#include <string>

namespace ombrel::library {

// The MIME type the desktop's table gives a file name by its extension; none when it knows none.
std::optional<std::string> mimeOfName(const std::string& fileName);
// The first extension the table lists for a MIME type (lower case, without the dot); /etc/mime.types
// answers what the desktop's table does not know.
std::optional<std::string> extensionOfMime(const std::string& mime);

}  // namespace ombrel::library
