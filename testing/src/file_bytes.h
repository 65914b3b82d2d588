#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::testing {

// A whole file in one read, or nothing when it cannot be opened. A stream read a character at a time
// costs seconds for a hundred MiB in the sanitizer build.
template <typename Buffer>
Buffer fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  Buffer buffer(static_cast<size_t>(size), {});
  in.seekg(0);
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  buffer.resize(static_cast<size_t>(in.gcount()));
  return buffer;
}

inline Bytes fileBytes(const std::filesystem::path& path) {
  return fileContents<Bytes>(path);
}

inline std::string fileText(const std::filesystem::path& path) {
  return fileContents<std::string>(path);
}

}  // namespace ombrel::testing
