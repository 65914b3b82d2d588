// Feeds synced names, folder links and memberships of any shape to the restore plan: every path it gives
// stays relative, without "." or "..", with parts of at most 255 bytes, unique in its folder whatever the
// letter case.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/oplog/restore_plan.h"

using namespace ombrel::sync;

namespace {

std::string lowered(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

void check(const RestorePlan& plan) {
  // Folder → the lower-cased names in it, files and folders alike; a name is a file or a folder, never both.
  std::map<std::string, std::map<std::string, bool>> seen;
  for (const auto& item : plan.items) {
    const std::string& path = item.relativePath;
    if (path.empty() || path.front() == '/' || path.back() == '/') std::abort();
    std::string folder;
    size_t start = 0;
    while (true) {
      size_t slash = path.find('/', start);
      bool last = slash == std::string::npos;
      std::string part = path.substr(start, last ? std::string::npos : slash - start);
      if (part.empty() || part == "." || part == ".." || part.size() > 255 ||
          part.find('\0') != std::string::npos)
        std::abort();
      auto [it, fresh] = seen[folder].emplace(lowered(part), last);
      // Two files under one name, or a file beside a folder of its name.
      if (!fresh && (last || it->second)) std::abort();
      if (last) break;
      folder = path.substr(0, slash);
      start = slash + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> tokens(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      tokens.emplace_back();
      if (tokens.size() > 200) break;
    } else {
      tokens.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<RestoreCollectionFacts> collections;
  std::vector<RestoreFileFacts> files;
  std::map<std::string, std::vector<std::string>> memberships;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    uint8_t control = token.empty() ? 0 : static_cast<uint8_t>(token[0]);
    std::string text = token.empty() ? std::string() : token.substr(1);
    std::string id = "x" + std::to_string(i % 7 == 6 ? i - 1 : i);
    if (control & 1) {
      RestoreCollectionFacts c;
      c.id = id;
      c.kind = (control & 2) ? "file_folder" : (control & 4) ? "file_root" : "album";
      if (!(control & 8)) c.name = text;
      c.createdHlc = std::to_string(control >> 4);
      if (i > 0 && (control & 16)) c.parentId = "x" + std::to_string((control >> 5) % i);
      collections.push_back(c);
    } else {
      RestoreFileFacts f;
      f.id = (control & 64) ? text : id;
      f.createdHlc = std::to_string(control >> 5);
      if (!(control & 2)) f.fileName = text;
      f.sizeBytes = static_cast<int64_t>(text.size());
      if (control & 4) f.kind = "file";
      if (control & 8) f.pairId = "p" + std::to_string(control % 3);
      if (control & 16) f.pairRole = "motion";
      f.hidden = control & 32;
      f.trashed = control & 128;
      for (size_t j = 0; j < collections.size() && j < 4; ++j)
        if ((control >> j) & 1) memberships[f.id].push_back(collections[collections.size() - 1 - j].id);
      files.push_back(f);
    }
  }
  for (auto scope : {RestoreScope::library, RestoreScope::album, RestoreScope::files}) {
    RestoreOptions options{scope, collections.empty() ? std::nullopt : std::optional(collections.front().id),
                           true, true};
    auto folders = RestorePlan::folderPaths(collections, options);
    check(RestorePlan::build(files, folders, memberships, options));
  }
  return 0;
}
