/*
 * Gathers licence texts from the system's package folders and puts licence lists in order.
 * systemLicences checks each name, reads the file through readLicenceText and skips what cannot be
 * read; sortedLicences takes a list from any source.
 */
#include "features/settings/screens/licence_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace ombrel::settings {
namespace {

// Debian's package names: lower-case letters, digits, "+", "-" and ".", starting with a letter or digit.
bool plainPackageName(const std::string& name) {
  if (name.empty() || name.size() > 128 || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
  // The name becomes part of a path. With ".." refused here and "/" below, it can only name an
  // entry directly under the root: "libstdc++6" passes, "a/b" does not.
  if (name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string lowered(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

bool readLicenceText(const std::filesystem::path& file, std::string& text) {
  std::error_code error;
  // The error_code form does not throw; a missing file or a folder returns false and leaves text
  // untouched.
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(kLicenceTextLimit, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the limit ends the read with eof and fail set but not bad, so it counts as
  // read, and gcount gives its true length.
  text.resize(size_t(in.gcount()));
  return !in.bad();
}

std::vector<LicenceEntry> systemLicences(const std::filesystem::path& docRoot,
                                         const std::vector<std::string>& packages) {
  std::vector<LicenceEntry> out;
  for (const auto& package : packages) {
    if (!plainPackageName(package)) continue;
    LicenceEntry entry{package, {}};
    if (readLicenceText(docRoot / package / "copyright", entry.text)) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<LicenceEntry> sortedLicences(std::vector<LicenceEntry> entries) {
  // Stable, so names equal but for case keep their given order and the loop below keeps the
  // earlier one.
  std::stable_sort(entries.begin(), entries.end(), [](const LicenceEntry& a, const LicenceEntry& b) {
    return lowered(a.name) < lowered(b.name);
  });
  std::set<std::string> seen;
  std::vector<LicenceEntry> out;
  for (auto& entry : entries)
    if (seen.insert(lowered(entry.name)).second) out.push_back(std::move(entry));
  return out;
}

}  // namespace ombrel::settings
