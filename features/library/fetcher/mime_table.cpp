/*
 * Maps file names to MIME types and MIME types to extensions, asking Qt's database first and, for
 * extensions, the system's own table second. Neither direction opens the file concerned.
 */
#include "features/library/fetcher/mime_table.h"

#include <QMimeDatabase>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace ombrel::library {

namespace {

// MIME type to its first extension, from /etc/mime.types, read once.
const std::map<std::string, std::string>& systemMimeTypes() {
  // Built on the first call that gets past Qt; a file that cannot be opened leaves the table
  // empty.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> read;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type;
      std::string first;
      // A type listed without extensions is skipped, and emplace keeps the earlier line when a
      // type appears twice.
      if (words >> type >> first) read.emplace(type, first);
    }
    return read;
  }();
  return table;
}

}  // namespace

std::optional<std::string> mimeOfName(const std::string& fileName) {
  QMimeDatabase database;
  const auto type = database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
  // Qt answers an unknown extension with its default type, which would pass for a real match.
  if (!type.isValid() || type.isDefault()) return std::nullopt;
  return type.name().toStdString();
}

std::optional<std::string> extensionOfMime(const std::string& mime) {
  QMimeDatabase database;
  const auto type = database.mimeTypeForName(QString::fromStdString(mime));
  if (type.isValid() && !type.preferredSuffix().isEmpty())
    return type.preferredSuffix().toLower().toStdString();
  const auto& table = systemMimeTypes();
  if (auto found = table.find(mime); found != table.end()) return found->second;
  return std::nullopt;
}

}  // namespace ombrel::library
