#include "features/library/actions/local_names.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ombrel::library {

namespace {

// Longer tails than this are part of the name, not an extension worth keeping.
constexpr size_t kKeptExtensionBytes = 16;

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The byte length of at most `limit` bytes of `text` that ends on a UTF-8 character boundary.
size_t utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end;
}

// Stem and extension (with its dot); a leading dot starts no extension.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kKeptExtensionBytes) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string fitted(const std::string& stem, const std::string& tail, size_t limit = kLocalNameMaxBytes) {
  if (stem.size() + tail.size() <= limit) return stem + tail;
  return stem.substr(0, utf8Prefix(stem, limit - tail.size())) + tail;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool entryExists(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  // An entry that cannot be looked at is not free either.
  if (error) return error != std::errc::no_such_file_or_directory;
  return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::string safeLocalName(std::string_view raw) {
  std::string name(raw);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  auto first = std::find_if_not(name.begin(), name.end(), isSpaceByte);
  auto last = std::find_if_not(name.rbegin(), name.rend(), isSpaceByte).base();
  name = first < last ? std::string(first, last) : std::string();
  if (name.empty() || name == "." || name == "..") return "photo";
  auto [stem, extension] = splitExtension(name);
  return fitted(stem, extension);
}

std::string numberedName(const std::string& safeName, int n) {
  auto [stem, extension] = splitExtension(safeName);
  return fitted(stem, " (" + std::to_string(n) + ")" + extension);
}

std::string uniqueExportName(std::string_view raw, std::set<std::string>& taken) {
  const std::string name = safeLocalName(raw);
  if (taken.insert(lowered(name)).second) return name;
  for (int n = 2;; ++n) {
    std::string candidate = numberedName(name, n);
    if (taken.insert(lowered(candidate)).second) return candidate;
  }
}

std::filesystem::path freeNameIn(const std::filesystem::path& folder, std::string_view name, bool sidecars) {
  // The sidecar's name must fit too.
  const size_t limit = sidecars ? kLocalNameMaxBytes - 4 : kLocalNameMaxBytes;
  auto [stem, extension] = splitExtension(safeLocalName(name));
  auto free = [&](const std::string& candidate) {
    auto path = folder / candidate;
    return !entryExists(path) && (!sidecars || !entryExists(folder / (candidate + ".xmp")));
  };
  std::string chosen = fitted(stem, extension, limit);
  for (int n = 2; !free(chosen); ++n)
    chosen = fitted(stem, " (" + std::to_string(n) + ")" + extension, limit);
  // safeLocalName leaves no separator, "." or ".."; this guards the rule, not the input.
  if (chosen.find('/') != std::string::npos || chosen == "." || chosen == "..")
    throw std::logic_error("local name leaves its folder");
  return folder / chosen;
}

}  // namespace ombrel::library
