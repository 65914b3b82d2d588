/*
 * Turns the JSON list of plain files and the collection rows into an immutable index that answers
 * browsing and search. FilesIndex::build streams the text through PlainFilesReader, counts and
 * lists each row as it arrives, and derives pointers, sorted lists and the search text once the
 * rows have stopped moving. withQueued lays queued counts over the same built part without
 * rebuilding it. The lookups then only find or filter what is there, with hides deciding which
 * folders both browsing and folder search leave out. startFilesIndexBuild chooses between building
 * on the calling thread and handing the work to a runner.
 */
#include "features/files/index/files_index.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/index/name_order.h"
#include "features/search/words/lower_case.h"

namespace ombrel::files {
namespace {

// build asks this both when it marks slots and when it creates the folders, so the two passes
// agree on which ids are folders.
bool isLiveFolderRow(const sync::db::CollectionRow& row) {
  return row.kind() == kFileFolderKind && !row.deletedHlc() && !row.createdHlc().empty();
}

// Only the edges are cut: " My Docs " becomes "My Docs". A missing or all-blank name becomes
// kUnnamedFolder, so a folder's name is never empty and pathText can take an empty text to mean
// that no folder came before.
std::string trimmedName(const std::optional<std::string>& name) {
  if (!name) return kUnnamedFolder;
  const std::string& text = *name;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t from = 0, to = text.size();
  while (from < to && isSpace(text[from]))
    ++from;
  while (to > from && isSpace(text[to - 1]))
    --to;
  if (from == to) return kUnnamedFolder;
  return text.substr(from, to - from);
}

void addCollectionId(std::vector<std::string>& ids, std::string id) {
  // Lists are short: a scan beats a set.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
}

std::vector<std::string> collectionIdsOfText(const std::string& text) {
  // A list that arrives as its text.
  std::vector<std::string> ids;
  // With exceptions switched off, malformed text yields a discarded value that is not an array, so
  // a bad list costs the file its folders and not the whole build.
  const Json list = Json::parse(text, nullptr, false);
  if (!list.is_array()) return ids;
  for (const auto& id : list)
    if (id.is_string()) addCollectionId(ids, id.get<std::string>());
  return ids;
}

// Reads the JSON list of plain files straight into rows, without a document in between: each element is
// an array of id, name, size, capture time, trashed and the collections (a list, or its text).
class PlainFilesReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit PlainFilesReader(std::function<void(PlainFileRow&&)> onRow) : onRow_(std::move(onRow)) {}

  bool null() override { return scalar(Value{Value::none}); }
  bool boolean(bool) override { return scalar(Value{}); }
  bool number_integer(number_integer_t v) override { return scalar(Value{Value::integer, v}); }
  // The parser reports non-negative integers here and only negative ones through number_integer,
  // so ordinary sizes and a trashed mark of 1 take this path.
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(Value{Value::integer, static_cast<int64_t>(v)});
  }
  bool number_float(number_float_t v, const string_t&) override {
    // Converting a double outside the int64_t range is undefined, so the bounds are tested first;
    // NaN fails both comparisons and becomes 0 too.
    return scalar(Value{Value::integer, v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0});
  }
  bool string(string_t& v) override { return scalar(Value{Value::text, 0, &v}); }
  bool binary(binary_t&) override { return scalar(Value{}); }
  bool start_object(std::size_t) override {
    // Inside a skipped value or the collections list an object only raises the skip count, so
    // nothing in it reaches the row.
    if (skipping_ > 0 || depth_ >= 3) {
      ++skipping_;
      return true;
    }
    if (depth_ == 2) return skipValue();
    return fail(depth_ == 0 ? "the list of plain files is not a JSON list"
                            : "a plain file of the list has no text id");
  }
  bool key(string_t&) override { return true; }
  // start_object either fails or raises skipping_, so this decrement always has its match.
  bool end_object() override {
    --skipping_;
    return true;
  }
  bool start_array(std::size_t) override {
    // Depth tells what opens: at 0 the whole list, at 1 one file, at 2 a field of it, of which
    // only place 5 is read as a list. A list nested in the collections, at 3, is skipped.
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (depth_ == 0) {
    } else if (depth_ == 1) {
      // end_array moved the previous row out. Without a fresh one, an element with fewer fields
      // could show leftovers of the last.
      row_ = PlainFileRow();
      at_ = 0;
    } else if (depth_ == 2 && at_ == 5) {
      collecting_ = true;
    } else if (depth_ == 2) {
      return skipValue();
    } else {
      ++skipping_;
      return true;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    --depth_;
    // depth_ has already dropped, so 2 means the collections list closed and 1 means a file
    // closed. at_ moves on here because start_array did not advance it for that list.
    if (depth_ == 2) {
      collecting_ = false;
      ++at_;
    } else if (depth_ == 1) {
      // An empty element reached no field and so has no id. Short ones pass: ["a"] gives id a, an
      // empty name, size 0 and no collections.
      if (at_ == 0) return fail("a plain file of the list has no text id");
      row_.lowerName = lowerCased(row_.name);
      onRow_(std::move(row_));
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Empty or cut-off text ends up here, as does text after the closing bracket, since sax_parse
    // is strict by default.
    if (!error_) error_ = "the list of plain files is not a JSON list";
    return false;
  }

  // The callbacks only note an error and return false, which stops the parser. This must be called
  // after parsing, or a list that broke off would pass as a shorter one.
  void finish() const {
    if (error_) throw FilesIndexError(*error_);
  }

 private:
  struct Value {
    enum Kind { other, none, integer, text } kind = other;
    int64_t number = 0;
    std::string* string = nullptr;
  };

  // A list or an object inside an element takes its place and is not read; the id must be text.
  bool skipValue() {
    if (at_++ == 0) return fail("a plain file of the list has no text id");
    ++skipping_;
    return true;
  }

  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  bool scalar(const Value& value) {
    if (skipping_ > 0) return true;
    if (depth_ == 0) {
      // A null list is an empty one.
      if (value.kind == Value::none) return true;
      return fail("the list of plain files is not a JSON list");
    }
    if (depth_ == 1) return fail("a plain file of the list has no text id");
    if (collecting_) {
      if (value.kind == Value::text) addCollectionId(row_.collectionIds, std::move(*value.string));
      return true;
    }
    // at_ advances whatever the type of the field, so a null size leaves 0 and the capture time
    // still lands in its own place.
    switch (at_++) {
      case 0:
        if (value.kind != Value::text) return fail("a plain file of the list has no text id");
        row_.id = std::move(*value.string);
        break;
      case 1:
        if (value.kind == Value::text) row_.name = std::move(*value.string);
        break;
      case 2:
        row_.sizeBytes = value.number;
        break;
      case 3:
        row_.captureMs = value.number;
        break;
      case 4:
        // A JSON true arrives as Value::other and does not mark the file trashed; a number that
        // converts to 1 does.
        row_.trashed = value.kind == Value::integer && value.number == 1;
        break;
      case 5:
        // A real list comes in through start_array instead; null leaves the collections empty.
        if (value.kind == Value::text) row_.collectionIds = collectionIdsOfText(*value.string);
        break;
      default:
        break;
    }
    return true;
  }

  std::function<void(PlainFileRow&&)> onRow_;
  PlainFileRow row_;
  // Open lists that are being read: 1 in the outer list, 2 in a file, 3 in its collections.
  int depth_ = 0;
  // Open lists and objects of a value being skipped; while above 0, scalars are ignored and depth_
  // stays put.
  int skipping_ = 0;
  size_t at_ = 0;
  bool collecting_ = false;
  std::optional<std::string> error_;
};

// Lower-cased name by code units, then id; no locale.
template <class T>
bool nameOrder(const T& a, const T& b) {
  // Code units differ from UTF-8 byte order beyond the basic plane: U+1F600 starts with the unit
  // 0xD83D and sorts before U+FF41, while its bytes would sort after.
  int byName = compareUtf16(a.lowerName, b.lowerName);
  if (byName != 0) return byName < 0;
  return compareUtf16(a.id, b.id) < 0;
}

// Words match anywhere in the name, in any order. An empty word list would match everything, so
// searchFolders returns before asking.
bool holdsEveryWord(const std::string& lowerName, const std::vector<std::string>& words) {
  for (const auto& word : words)
    if (lowerName.find(word) == std::string::npos) return false;
  return true;
}

}  // namespace

const FilesIndexPtr& FilesIndex::empty() {
  static const FilesIndexPtr none = std::make_shared<const FilesIndex>(std::make_shared<const Built>());
  return none;
}

FilesIndexPtr FilesIndex::build(std::string_view plainFilesJson,
                                const std::vector<sync::db::CollectionRow>& rows) {
  auto built = std::make_shared<Built>();
  built->tree = sync::CollectionTree(rows);

  // Every folder and root row gets a slot; the per-file work below reads slots, not maps of text.
  std::unordered_map<std::string, uint32_t> slotOf;
  slotOf.reserve(rows.size());
  std::vector<std::string> idOf;
  std::vector<char> live, root;
  for (const auto& row : rows) {
    // Rows that repeat an id share one slot, and their flags add up. Slots are dense, so a slot
    // indexes the vectors below directly.
    auto [it, added] = slotOf.try_emplace(row.id(), static_cast<uint32_t>(idOf.size()));
    if (added) {
      idOf.push_back(row.id());
      live.push_back(0);
      root.push_back(0);
    }
    if (isLiveFolderRow(row)) live[it->second] = 1;
    if (row.kind() == kFileRootKind) {
      root[it->second] = 1;
      built->roots.insert(row.id());
    }
  }
  const size_t slots = idOf.size();

  // The live folders above each folder, looked up once.
  std::vector<std::optional<std::vector<uint32_t>>> above(slots);
  // The returned reference stays valid because `above` never changes size. A chain is worked out
  // only for folders that hold a file.
  auto ancestorsOf = [&](uint32_t slot) -> const std::vector<uint32_t>& {
    auto& chain = above[slot];
    if (!chain) {
      chain.emplace();
      for (const auto& each : built->tree.pathTo(idOf[slot]))
        if (auto it = slotOf.find(each); it != slotOf.end() && live[it->second]) chain->push_back(it->second);
    }
    return *chain;
  };

  // Both counts are deep: they cover a folder and everything below it, not just the files listed
  // in it.
  std::vector<int64_t> untrashed(slots, 0), trashed(slots, 0);
  // Rows listed per folder slot (and at the top level), as places in `built->rows`.
  std::vector<std::vector<uint32_t>> listed(slots);
  std::vector<uint32_t> topLevel;
  std::vector<uint32_t> fillOrder;  // slots in the order they were first filled; `slots` for the top level
  // The extra place is for the top level, which uses the number `slots` as its own slot.
  std::vector<char> filled(slots + 1, 0);
  auto listIn = [&](uint32_t slot, uint32_t row) {
    if (!filled[slot]) {
      filled[slot] = 1;
      fillOrder.push_back(slot);
    }
    (slot == slots ? topLevel : listed[slot]).push_back(row);
  };
  // The number of the last file that counted each folder; comparing it with `pass` saves clearing
  // a set for every file.
  std::vector<uint32_t> stamp(slots, 0);
  uint32_t pass = 0;
  std::vector<uint32_t> fileFolders;

  PlainFilesReader reader([&](PlainFileRow&& row) {
    fileFolders.clear();
    bool inRoot = false;
    for (const auto& id : row.collectionIds) {
      auto it = slotOf.find(id);
      if (it == slotOf.end()) continue;
      if (live[it->second]) fileFolders.push_back(it->second);
      if (root[it->second]) inRoot = true;
    }
    auto& counts = row.trashed ? trashed : untrashed;
    ++pass;
    for (uint32_t folder : fileFolders) {
      // A file in both A and its subfolder B reaches A twice, once directly and once as B's
      // ancestor. The stamp lets only the first visit count, so A and B each gain 1.
      if (stamp[folder] != pass) {
        stamp[folder] = pass;
        ++counts[folder];
      }
      for (uint32_t up : ancestorsOf(folder))
        if (stamp[up] != pass) {
          stamp[up] = pass;
          ++counts[up];
        }
    }
    // Trashed files end here: they raise trashedCount but are not stored, so filesIn, fileById and
    // the file search never meet them.
    if (row.trashed) return;
    const auto place = static_cast<uint32_t>(built->rows.size());
    built->rows.push_back(std::move(row));
    // A file whose collections are all unknown or deleted still shows, at the top level. One that
    // is in a root and in Docs is listed in both.
    if (fileFolders.empty() || inRoot) listIn(static_cast<uint32_t>(slots), place);
    for (uint32_t folder : fileFolders)
      listIn(folder, place);
  });
  // The result is not needed here: a failure is kept in the reader and finish throws it, which
  // drops the half-filled `built`.
  nlohmann::json::sax_parse(plainFilesJson, &reader);
  reader.finish();

  // The rows no longer move: the lists and the id map can point into them.
  built->fileById.reserve(built->rows.size());
  // When an id repeats, the later row wins the lookup; keptPlace below relies on that.
  for (const auto& row : built->rows)
    built->fileById.insert_or_assign(std::string_view(row.id), &row);

  for (const auto& row : rows) {
    // If several live rows share an id, the first one gives the folder its name.
    if (!isLiveFolderRow(row) || built->folders.count(row.id())) continue;
    const uint32_t slot = slotOf.at(row.id());
    FilesFolder folder;
    folder.id = row.id();
    folder.name = trimmedName(row.name());
    folder.lowerName = lowerCased(folder.name);
    auto parent = built->tree.parents().find(row.id());
    if (parent != built->tree.parents().end()) {
      auto it = slotOf.find(parent->second);
      // A folder under a root or a deleted parent gets no parentId and so appears at the top
      // level.
      if (it != slotOf.end() && live[it->second]) folder.parentId = parent->second;
    }
    folder.fileCount = untrashed[slot];
    folder.trashedCount = trashed[slot];
    // children keeps its own copy, so every field, counts included, must be set before this line.
    built->children[folder.parentId].push_back(folder);
    built->folderIds.insert(folder.id);
    built->folders.emplace(folder.id, std::move(folder));
  }
  // Sorting must come before folderEntries is filled, as that takes pointers into these lists.
  for (auto& [key, list] : built->children)
    std::sort(list.begin(), list.end(), nameOrder<FilesFolder>);
  for (const auto& [id, folder] : built->folders) {
    std::string text;
    for (const auto& up : built->tree.pathTo(id))
      if (auto it = built->folders.find(up); it != built->folders.end()) {
        text += it->second.name;
        text += " / ";
      }
    text += folder.name;
    built->pathTexts.emplace(id, std::move(text));
  }
  auto pathTextOf = [&](const FolderKey& key) -> const std::string* {
    if (!key) return nullptr;
    auto it = built->pathTexts.find(*key);
    return it == built->pathTexts.end() ? nullptr : &it->second;
  };

  // Every row's place in name order, sorted once: the lists sort by it and the search keeps it.
  std::vector<std::string_view> names, ids;
  names.reserve(built->rows.size());
  ids.reserve(built->rows.size());
  for (const auto& row : built->rows) {
    names.emplace_back(row.lowerName);
    ids.emplace_back(row.id);
  }
  const std::vector<uint32_t> byName = placesInNameOrder(names, ids);
  // The inverse of byName: with byName {2, 0, 1}, row 2 has rank 0, row 0 rank 1 and row 1 rank 2.
  // Lists then sort by comparing numbers, not names.
  std::vector<uint32_t> rank(byName.size());
  for (uint32_t i = 0; i < byName.size(); ++i)
    rank[byName[i]] = i;

  // A file listed twice, or a row whose id a later row took, is searched once, under the first place
  // that lists it.
  const bool unique = built->fileById.size() == built->rows.size();
  // With ids 7, 8, 7 at places 0 to 2, place 0 maps to 2, the row fileById holds. Pointer
  // subtraction works because all rows sit in one vector.
  auto keptPlace = [&](uint32_t place) {
    if (unique) return place;
    const PlainFileRow* kept = built->fileById.at(std::string_view(built->rows[place].id));
    return static_cast<uint32_t>(kept - built->rows.data());
  };
  constexpr uint32_t kUnlisted = UINT32_MAX;
  std::vector<uint32_t> firstListing(built->rows.size(), kUnlisted);
  std::vector<std::pair<const FolderKey*, const std::string*>> listings;
  listings.reserve(fillOrder.size());
  for (uint32_t slot : fillOrder) {
    const FolderKey key = slot == slots ? FolderKey() : FolderKey(idOf[slot]);
    auto& places = slot == slots ? topLevel : listed[slot];
    std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    std::vector<const PlainFileRow*> list;
    list.reserve(places.size());
    for (uint32_t place : places)
      list.push_back(&built->rows[place]);
    built->filesOrder.push_back(key);
    // Map nodes do not move, so the key's address taken below outlives later insertions.
    auto stored = built->files.emplace(key, std::move(list)).first;
    const auto listing = static_cast<uint32_t>(listings.size());
    listings.emplace_back(&stored->first, pathTextOf(key));
    for (uint32_t place : places) {
      const uint32_t kept = keptPlace(place);
      // Listings run in the order any file first filled them. If Docs was filled before the top
      // level, a file listed in both is found under Docs.
      if (firstListing[kept] == kUnlisted) firstListing[kept] = listing;
    }
  }

  size_t nameBytes = 0;
  for (const auto& row : built->rows)
    nameBytes += row.lowerName.size() + 1;
  built->searchText.reserve(nameBytes);
  built->searchStarts.reserve(built->fileById.size());
  built->searchEntries.reserve(built->fileById.size());
  for (uint32_t place : byName) {
    // Only a row replaced by a later one with the same id is still unlisted here.
    if (firstListing[place] == kUnlisted) continue;
    const PlainFileRow* file = &built->rows[place];
    const auto& [folder, path] = listings[firstListing[place]];
    built->searchEntries.push_back({file, folder, path});
    // Names "a.txt" and "notes.txt" give the text "a.txt\nnotes.txt\n" and the starts 0 and 6.
    // Entries and starts must grow together, since searchFiles uses one index for both.
    built->searchStarts.push_back(static_cast<uint32_t>(built->searchText.size()));
    built->searchText += file->lowerName;
    built->searchText += '\n';
  }

  built->folderEntries.reserve(built->folders.size());
  for (const auto& [parent, list] : built->children)
    for (const auto& folder : list)
      built->folderEntries.push_back({&folder, pathTextOf(parent), &folder.parentId});
  std::sort(built->folderEntries.begin(), built->folderEntries.end(),
            [](const auto& a, const auto& b) { return nameOrder(*a.item, *b.item); });
  return std::make_shared<const FilesIndex>(std::move(built));
}

// Starts from the built part alone, so the given groups replace earlier ones and an empty list
// clears them. A group whose collection is not a live folder goes to the top level. Needs this
// index to be owned by a shared_ptr.
FilesIndexPtr FilesIndex::withQueued(const std::vector<QueuedPlainFiles>& groups) const {
  if (groups.empty() && queued_.empty()) return shared_from_this();
  auto merged = std::make_shared<FilesIndex>(built_);
  for (const auto& group : groups) {
    FolderKey key;
    if (built_->folderIds.count(group.collectionId)) key = group.collectionId;
    merged->queued_[key].push_back(group);
    if (!key) continue;
    // A group of 3 in A / B adds 3 to B here and 3 to A in the loop below, which keeps both from
    // being hidden.
    merged->queuedDeep_[*key] += group.count;
    for (const auto& up : built_->tree.pathTo(*key))
      merged->queuedDeep_[up] += group.count;
  }
  return merged;
}

std::vector<FilesFolder> FilesIndex::subfolders(const FolderKey& folderId) const {
  std::vector<FilesFolder> shown;
  auto it = built_->children.find(folderId);
  if (it == built_->children.end()) return shown;
  for (const auto& folder : it->second)
    if (!hides(folder)) shown.push_back(folder);
  return shown;
}

// A folder that never held a file stays visible, since its trashedCount is 0. The counts are deep,
// so one untrashed file in a subfolder is enough to show its parents.
bool FilesIndex::hides(const FilesFolder& folder) const {
  return folder.fileCount == 0 && folder.trashedCount != 0 && queuedDeep(folder.id) <= 0;
}

const std::vector<const PlainFileRow*>& FilesIndex::filesIn(const FolderKey& folderId) const {
  // A reference must be returned even for an unknown folder, so they share one empty list that
  // lives as long as the program.
  static const std::vector<const PlainFileRow*> none;
  auto it = built_->files.find(folderId);
  return it == built_->files.end() ? none : it->second;
}

int64_t FilesIndex::queuedCount(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.count;
  return sum;
}

int64_t FilesIndex::queuedBytes(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.bytes;
  return sum;
}

int64_t FilesIndex::queuedFailed(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.failed;
  return sum;
}

std::vector<std::string> FilesIndex::queuedCollections(const FolderKey& folderId) const {
  std::vector<std::string> ids;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      ids.push_back(group.collectionId);
  return ids;
}

int64_t FilesIndex::queuedDeep(const std::string& folderId) const {
  auto it = queuedDeep_.find(folderId);
  return it == queuedDeep_.end() ? 0 : it->second;
}

std::vector<FilesFolder> FilesIndex::pathOf(const std::string& folderId) const {
  std::vector<FilesFolder> path;
  // The tree gives only the folders above, so the folder itself is added last. Ids that are not
  // live folders, such as roots, drop out in the loop.
  auto ids = built_->tree.pathTo(folderId);
  ids.push_back(folderId);
  for (const auto& id : ids)
    if (auto it = built_->folders.find(id); it != built_->folders.end()) path.push_back(it->second);
  return path;
}

std::optional<std::string> FilesIndex::pathText(const FolderKey& folderId) const {
  if (!folderId) return std::nullopt;
  if (auto it = built_->pathTexts.find(*folderId); it != built_->pathTexts.end()) return it->second;
  // Reached only for an id that is not a live folder: the text then names its live ancestors, or
  // is empty when there are none.
  std::string text;
  for (const auto& folder : pathOf(*folderId)) {
    if (!text.empty()) text += " / ";
    text += folder.name;
  }
  return text;
}

const PlainFileRow* FilesIndex::fileById(const std::string& id) const {
  auto it = built_->fileById.find(std::string_view(id));
  return it == built_->fileById.end() ? nullptr : it->second;
}

std::vector<std::string> filesQueryWords(std::string_view query) {
  std::vector<std::string> words;
  // Lower-cased the same way as the stored names, so the searches can compare plain bytes. "  Red
  // BOX " gives "red" and "box".
  std::u16string lowered = lowerCased(toUtf16(query));
  std::u16string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(fromUtf16(word));
    word.clear();
  };
  for (char16_t unit : lowered) {
    // Testing single units cannot split a surrogate pair, as isNameSpace accepts no value in the
    // surrogate range.
    if (isNameSpace(unit))
      flush();
    else
      word.push_back(unit);
  }
  flush();
  return words;
}

std::vector<FilesMatch<FilesFolder>> FilesIndex::searchFolders(std::string_view query) const {
  std::vector<FilesMatch<FilesFolder>> matches;
  auto words = filesQueryWords(query);
  if (words.empty()) return matches;
  // The entries are in name order already.
  for (const auto& entry : built_->folderEntries)
    if (!hides(*entry.item) && holdsEveryWord(entry.item->lowerName, words)) matches.push_back(entry);
  return matches;
}

std::vector<FilesMatch<PlainFileRow>> FilesIndex::searchFiles(std::string_view query) const {
  std::vector<FilesMatch<PlainFileRow>> matches;
  auto words = filesQueryWords(query);
  if (words.empty()) return matches;
  // The longest word is likely the rarest: its hits over the whole text give the candidates, and only
  // their names are read for the other words. The text is in name order, so the hits come sorted.
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  const std::string_view text = built_->searchText;
  const auto& starts = built_->searchStarts;
  const auto& entries = built_->searchEntries;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(words.front(), from);
    if (at == std::string_view::npos) break;
    // The last start at or before the hit is its name. With starts 0 and 6, a hit at 8 finds
    // upper_bound at the end, 2, and 2 - 1 gives entry 1. The first start is 0, so the result
    // never falls below 0.
    const auto entry = static_cast<size_t>(
        std::upper_bound(starts.begin(), starts.end(), static_cast<uint32_t>(at)) - starts.begin() - 1);
    // On to the next name: a name counts once however often it holds the word.
    const size_t end = entry + 1 < starts.size() ? starts[entry + 1] : text.size();
    // `end` is the next name's start, one past the line end, which is why the slice below takes 1
    // off.
    from = end;
    // The name as a slice of the one text: no row is read.
    const std::string_view name = text.substr(starts[entry], end - 1 - starts[entry]);
    bool every = true;
    for (size_t w = 1; w < words.size() && every; ++w)
      every = name.find(words[w]) != std::string_view::npos;
    if (every) matches.push_back({entries[entry].file, entries[entry].path, entries[entry].folder});
  }
  return matches;
}

// A future from std::async waits in its destructor until the work is done, so dropping one blocks
// the caller for the rest of the build.
FilesBuildRunner threadBuildRunner() {
  return [](std::function<FilesIndexPtr()> work) { return std::async(std::launch::async, std::move(work)); };
}

std::future<FilesIndexPtr> startFilesIndexBuild(std::string plainFilesJson,
                                                std::vector<sync::db::CollectionRow> rows,
                                                const FilesBuildRunner& runner) {
  // A text of 99,999 bytes is built here and one of 100,000 goes to the runner. The lambda owns
  // the text and the rows, so the view that build reads stays valid on the other thread.
  if (buildsOnWorker(plainFilesJson))
    return runner(
        [text = std::move(plainFilesJson), rows = std::move(rows)] { return FilesIndex::build(text, rows); });
  std::promise<FilesIndexPtr> done;
  // A failure goes into the future, so callers meet it at get() whichever way the build ran.
  try {
    done.set_value(FilesIndex::build(plainFilesJson, rows));
  } catch (...) {
    done.set_exception(std::current_exception());
  }
  return done.get_future();
}

// 0x0a must stay in this set: searchFiles relies on no query word holding the line end that parts
// the names in searchText.
bool isNameSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
    case 0xfeff:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

}  // namespace ombrel::files
