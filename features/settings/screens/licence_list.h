#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrel::settings {

// One piece of software the app contains, with its licence text as its makers wrote it.
struct LicenceEntry {
  std::string name;
  std::string text;
  bool operator==(const LicenceEntry&) const = default;
};

// A text this long is cut here: the page shows licences, not archives.
inline constexpr size_t kLicenceTextLimit = 256 * 1024;

// The copyright files of the named system packages under `docRoot` ("<docRoot>/<package>/copyright");
// packages without one are left out, as are names that are not plain package names.
std::vector<LicenceEntry> systemLicences(const std::filesystem::path& docRoot,
                                         const std::vector<std::string>& packages);
// A text file's contents as a licence, cut at the limit; none when it cannot be read.
bool readLicenceText(const std::filesystem::path& file, std::string& text);
// By name, case aside; a name given twice keeps its first text.
std::vector<LicenceEntry> sortedLicences(std::vector<LicenceEntry> entries);

}  // namespace ombrel::settings
