/*
 * Builds the texts that name a collection and its place in the tree; collectionPath runs each
 * listed ancestor through collectionTitle, so blank names get the same fallback there.
 */
#include "features/albums/data/collection_title.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel {

namespace {

// ASCII blanks only: '\t' to '\r' spans codes 9 to 13, and the bytes of multi-byte UTF-8 letters
// lie outside, so trimming cannot split one.
bool isBlank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && isBlank(text[start]))
    ++start;
  while (end > start && isBlank(text[end - 1]))
    --end;
  return text.substr(start, end - start);
}

}  // namespace

std::string collectionTitle(const sync::db::CollectionRow& row) {
  std::string title = row.name() ? trimmed(*row.name()) : std::string();
  if (!title.empty()) return title;
  return row.kind() == "source" ? "Device folder" : "Album";
}

std::optional<std::string> collectionPath(const sync::CollectionTree& tree,
                                          const std::map<std::string, sync::db::CollectionRow>& rowsById,
                                          const std::string& id) {
  const std::vector<std::string> ancestors = tree.pathTo(id);
  if (ancestors.empty()) return std::nullopt;
  std::string path;
  for (const auto& ancestor : ancestors) {
    auto row = rowsById.find(ancestor);
    if (row == rowsById.end()) continue;
    if (!path.empty()) path += " / ";
    path += collectionTitle(row->second);
  }
  // Empty, not nullopt, when there are ancestors but none of them is in rowsById.
  return path;
}

}  // namespace ombrel
