// The Files index from any list text and folder rows that came from other devices, and the file-name rule
// on any typed text. The input is the list text, then after a line "--" one folder row per line:
// "id,parent,kind,name" (an empty parent: the top level; kind "r" a root).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/commands/file_name_rule.h"
#include "features/files/index/files_index.h"

namespace {

std::vector<ombrel::sync::db::CollectionRow> rowsFrom(std::string_view text) {
  std::vector<ombrel::sync::db::CollectionRow> rows;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line) && rows.size() < 64) {
    std::vector<std::string> parts;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, ','))
      parts.push_back(part);
    if (parts.empty() || parts[0].empty()) continue;
    ombrel::sync::db::CollectionRow::Fields row;
    row.id = parts[0];
    if (parts.size() > 1 && !parts[1].empty()) row.parentId = parts[1];
    row.kind =
        parts.size() > 2 && parts[2] == "r" ? ombrel::files::kFileRootKind : ombrel::files::kFileFolderKind;
    if (parts.size() > 3) row.name = parts[3];
    row.createdHlc = "c";
    rows.emplace_back(row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel::files;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto name = cleanFileName(input)) {
    if (name->empty() || name->size() > kFileNameBytes || *name == "." || *name == "..") std::abort();
    if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos) std::abort();
    for (unsigned char c : *name)
      if (c < 0x20 || c == 0x7f) std::abort();
    if (!ombrel::isValidUtf8(*name)) std::abort();
  }

  std::string_view list = input;
  std::string_view folders;
  if (auto split = input.find("\n--\n"); split != std::string_view::npos) {
    list = input.substr(0, split);
    folders = input.substr(split + 4);
  }
  FilesIndexPtr index;
  try {
    index = FilesIndex::build(list, rowsFrom(folders));
  } catch (const FilesIndexError&) {
    return 0;
  }
  // Every folder reachable by browsing has a path that ends in it, and every listed file is found by id.
  std::vector<FolderKey> open{std::nullopt};
  size_t visited = 0;
  while (!open.empty() && visited < 256) {
    FolderKey at = open.back();
    open.pop_back();
    ++visited;
    for (const PlainFileRow* file : index->filesIn(at))
      if (!index->fileById(file->id)) std::abort();
    for (const auto& folder : index->subfolders(at)) {
      auto path = index->pathOf(folder.id);
      if (path.empty() || path.back().id != folder.id) std::abort();
      (void)index->pathText(folder.id);
      open.push_back(folder.id);
    }
  }
  auto words = filesQueryWords(list.substr(0, 40));
  if (!words.empty()) {
    (void)index->searchFolders(list.substr(0, 40));
    // Each match holds every word in its own name, once, and the matches come by name, then id.
    std::set<std::string> seen;
    const PlainFileRow* last = nullptr;
    for (const auto& match : index->searchFiles(list.substr(0, 40))) {
      for (const auto& word : words)
        if (match.item->lowerName.find(word) == std::string::npos) std::abort();
      if (!seen.insert(match.item->id).second) std::abort();
      if (last) {
        const int byName = ombrel::compareUtf16(last->lowerName, match.item->lowerName);
        if (byName > 0 || (byName == 0 && ombrel::compareUtf16(last->id, match.item->id) >= 0)) std::abort();
      }
      last = match.item;
    }
  }
  return 0;
}
