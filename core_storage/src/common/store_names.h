#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::storage {

// Maps object keys to file and folder names the file-like stores accept unchanged, and back.
// Names this system did not write decode to nothing and are skipped by listings.
class StoreNames {
 public:
  static std::string encodeSegment(std::string_view segment);
  static std::optional<std::string> decodeSegment(std::string_view name);
  // Throws StoreException "InvalidKey" for invalid keys and segments over 255 characters.
  static std::string pathOfKey(std::string_view key);
  static std::optional<std::string> keyOfPath(std::string_view path);
};

}  // namespace ombrel::storage
