/*
 * Keeps the outcomes of check runs as one entry per file path, sorts the entries into classes by
 * the reason each outcome gives, and serves them as lists, folder trees and display rows.
 * recordRun, applyMove and restoreMoved change the entries through storeOutcomes and
 * removeEntries, then call invalidate. The query methods build their lists, trees and rows on
 * first use and hold pointers into the entry store, so a change that moves or replaces entries has
 * to be followed by invalidate before the next query. Entries view text owned by the batch of
 * outcomes they came with, and they share ownership of that batch.
 */
#include "features/cleanup/check/check_book.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "core_media/src/media_kind.h"

namespace ombrel::cleanup {

namespace {

// The name goes into keys through classKey, while the label and the explanation are handed out as
// display text. Changing a name changes the node keys under which open and closed folders are
// remembered.
struct ClassTexts {
  std::string_view name;
  std::string_view label;
  std::string_view explanation;
};

// Rows are picked by the integer value of CheckClass, so their order has to follow the enum's. A
// row out of place would give a class the label, explanation and key of another.
constexpr ClassTexts kClassTexts[kCheckClassCount] = {
    {"notBackedUp", "Not backed up", "Nothing in the library has this content."},
    {"changed", "Changed", "It changed while the app was reading it."},
    {"bucketBad", "Bad copy in the bucket",
     "The library has this file, but its bucket copy does not hold up."},
    {"libraryTrash", "In the library's trash", "The bucket copy goes when the trash is purged."},
    {"waiting", "Waiting to upload", "On its way to your bucket."},
    {"cantTell", "Can't tell yet", "Nothing was decided about these, so they stay."},
    {"safe", "Already safe", "Each one came back from your bucket with this content."},
};

const std::vector<const CheckEntry*> kNoEntries;

// A name's place in the name order: its first 16 lower-case bytes packed into two integers beside its
// entry, so that most comparisons neither follow the pointer nor compare text.
struct Keyed {
  // Holds bytes 0 to 7 of the name, the first one in the top bits; low holds bytes 8 to 15 in the
  // same way.
  uint64_t high;
  uint64_t low;
  const CheckEntry* entry;
};

Keyed keyOf(const CheckEntry* entry) {
  std::string_view name = entry->lowerName;
  uint64_t part[2] = {0, 0};
  // Packing the earlier byte higher makes integer order equal byte order: "ab" gives
  // 0x6162000000000000 in high and 0 in low. Unused bytes stay zero, so a name sorts before a
  // longer one it begins, as "ab" before "abc".
  for (size_t i = 0; i < 16 && i < name.size(); ++i)
    part[i / 8] |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * (7 - i % 8));
  return {part[0], part[1], entry};
}

// By lower-case name; equal names keep their order, which is the store's: the order of their entries.
void sortKeyed(std::vector<Keyed>::iterator first, std::vector<Keyed>::iterator last) {
  // std::sort does not keep equal elements in order by itself, so the comparison ends on the
  // entry's address. That gives store order because the entries compared lie in one vector;
  // pointers from different containers would break it.
  std::sort(first, last, [](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Names never hold a NUL byte: equal packed parts of names up to 16 bytes are equal names.
    if (a.entry->lowerName.size() > 16 || b.entry->lowerName.size() > 16) {
      // Names such as "holiday-picture-1" and "holiday-picture-2" share their first 16 bytes, so
      // the full text has to decide.
      if (int order = a.entry->lowerName.compare(b.entry->lowerName)) return order < 0;
    }
    return a.entry < b.entry;
  });
}

// Entries listed in the store's order, sorted by lower-case name.
void sortByLowerName(std::vector<const CheckEntry*>& entries) {
  if (entries.size() < 2) return;
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const CheckEntry* entry : entries)
    keyed.push_back(keyOf(entry));
  sortKeyed(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i)
    entries[i] = keyed[i].entry;
}

// A ticked safe file not yet moved or handed to a back up: what a move takes.
bool goesWithAMove(const CheckEntry& entry) {
  return entry.movable && !entry.uploading && entry.ticked;
}

// The folder of a path as a view into it: parentOf without a copy.
std::string_view parentView(std::string_view path) {
  // "/a/b/" gives "/a", "/a" gives "/", a bare "a" gives ".", and "/" gives itself. Loops that
  // climb with this must therefore stop when the parent equals the folder they started from.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Different paths may share a hash, so code that finds a path by its hash still compares the text.
uint64_t hashOf(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

// baseNameOf without a copy.
std::string_view baseView(std::string_view path) {
  // "/a/b/" gives "b" and a bare "b" gives itself, but "/" gives an empty name because nothing
  // follows its slash.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

enum class Lowering { none, ascii, unicode };

// One byte of 0x80 or more settles the answer at once, whatever came before it, since such names
// need Unicode rules for the whole text.
Lowering loweringOf(std::string_view name) {
  bool upper = false;
  for (char ch : name) {
    if (static_cast<unsigned char>(ch) >= 0x80) return Lowering::unicode;
    upper = upper || (ch >= 'A' && ch <= 'Z');
  }
  return upper ? Lowering::ascii : Lowering::none;
}

}  // namespace

// Outcomes taken in together, and the texts their entries view that their paths do not hold.
struct CheckBook::Kept {
  // Entries point at elements of this vector, so it must be complete before storeOutcomes takes it
  // in. Growing it later could move the outcomes and leave those pointers and the path views
  // dangling.
  std::vector<FreeOutcome> outcomes;
  // The lower-case names that differ from the names, one after another in a few large blocks; a block
  // never grows past the room it was made with, so the views into it stay put.
  std::deque<std::string> blocks;
  // Set elements keep their address as others are added, so views of them stay good. The
  // transparent comparison lets find take a view without making a string first.
  std::set<std::string, std::less<>> roots;
  const std::string* lastRoot = nullptr;

  std::string_view keep(std::string_view text) {
    constexpr size_t kBlock = 64 * 1024;
    // A new block starts when the text does not fit in the room left, which leaves that rest
    // unused. Text longer than 64 KB gets a block of its own size.
    if (blocks.empty() || blocks.back().size() + text.size() > blocks.back().capacity()) {
      blocks.emplace_back();
      blocks.back().reserve(std::max(kBlock, text.size()));
    }
    std::string& block = blocks.back();
    const size_t at = block.size();
    block += text;
    return std::string_view(block).substr(at);
  }

  std::string_view lowerOf(std::string_view name) {
    switch (loweringOf(name)) {
      case Lowering::none:
        // The name is returned as it came, a view into the outcome's path. It lasts as long as
        // this object, which owns that outcome.
        return name;
      case Lowering::ascii: {
        // Lowered where it is kept: at the end of the last block.
        std::string_view kept = keep(name);
        // keep has just put the name at the very end of the last block, so counting back by its
        // length finds the writable copy behind the read-only view.
        char* at = blocks.back().data() + (blocks.back().size() - name.size());
        for (size_t i = 0; i < name.size(); ++i)
          if (at[i] >= 'A' && at[i] <= 'Z') at[i] = static_cast<char>(at[i] - 'A' + 'a');
        return kept;
      }
      case Lowering::unicode: {
        // Unicode lowering can change the length in bytes, so it cannot be done in place. A name
        // without upper-case letters, as in many scripts, comes back equal and takes no room in
        // the blocks.
        std::string lower = lowerText(name);
        return lower == name ? name : keep(lower);
      }
    }
    return name;
  }

  // A root as a view into what this keeps; the roots of a run are few.
  std::string_view rootText(std::string_view root) {
    // Files under one root tend to follow each other, so the last answer is tried before the set.
    // A new root is copied, which frees the entry from whatever its root was read from.
    if (lastRoot && *lastRoot == root) return *lastRoot;
    auto it = roots.find(root);
    if (it == roots.end()) it = roots.emplace(root).first;
    lastRoot = &*it;
    return *it;
  }
};

std::string_view classLabel(CheckClass c) {
  return kClassTexts[static_cast<int>(c)].label;
}
std::string_view classExplanation(CheckClass c) {
  return kClassTexts[static_cast<int>(c)].explanation;
}
// This key begins the key of each folder node in the class's tree, for example
// "CheckClass.safe|/a/b". The same folder in two classes is thus opened and closed separately.
std::string classKey(CheckClass c) {
  return "CheckClass." + std::string(kClassTexts[static_cast<int>(c)].name);
}

std::string_view sortLabel(CheckSort s) {
  switch (s) {
    case CheckSort::folder:
      return "Folder";
    case CheckSort::size:
      return "Size";
    case CheckSort::name:
      return "Name";
  }
  return "";
}

std::string_view targetLabel(BackUpTarget t) {
  switch (t) {
    case BackUpTarget::library:
      return "Library";
    case BackUpTarget::files:
      return "Files";
    case BackUpTarget::leaveOut:
      return "Leave out";
  }
  return "";
}

// No reason at all means safe. A reason not named here, such as notReached, falls to cantTell, so
// a new reason leaves its files undecided until it is given a case.
CheckClass classOf(std::optional<FreeReason> reason) {
  if (!reason) return CheckClass::safe;
  switch (*reason) {
    case FreeReason::notInLibrary:
    case FreeReason::notBackedUp:
    case FreeReason::deletedFromLibrary:
      return CheckClass::notBackedUp;
    case FreeReason::changedLocally:
      return CheckClass::changed;
    case FreeReason::objectMissing:
    case FreeReason::objectWrongSize:
    case FreeReason::readBackFailed:
    case FreeReason::readBackMismatch:
      return CheckClass::bucketBad;
    case FreeReason::inLibraryTrash:
      return CheckClass::libraryTrash;
    case FreeReason::uploadQueued:
    case FreeReason::uploadFailed:
    case FreeReason::notPushed:
    case FreeReason::incomplete:
      return CheckClass::waiting;
    default:
      return CheckClass::cantTell;
  }
}

// Filter text and names with non-ASCII bytes are both lowered here, and plain ASCII names follow
// the same rule in Kept::lowerOf. The results have to agree, or the filter would miss names that
// match.
std::string lowerText(std::string_view text) {
  bool ascii =
      std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string baseNameOf(std::string_view path) {
  return std::string(baseView(path));
}

std::string parentOf(std::string_view path) {
  return std::string(parentView(path));
}

bool isMediaPath(std::string_view path) {
  auto kind = media::mediaKindOf(media::mimeTypeFor(std::nullopt, path));
  return kind == media::MediaKind::image || kind == media::MediaKind::video || kind == media::MediaKind::raw;
}

// setTargets checks choices against this list, so library can be set for images, videos and raw
// files but not for other paths.
std::vector<BackUpTarget> offeredTargets(std::string_view path) {
  if (isMediaPath(path)) return {BackUpTarget::library, BackUpTarget::files, BackUpTarget::leaveOut};
  return {BackUpTarget::files, BackUpTarget::leaveOut};
}

// The answer has to be among the offeredTargets of the same path, since targetOf uses it without
// checking.
BackUpTarget defaultTarget(std::string_view path) {
  return isMediaPath(path) ? BackUpTarget::library : BackUpTarget::files;
}

// Hidden folders are passed over, so files below one are not indented for a row nobody sees.
int CheckNode::depth() const {
  int d = 0;
  for (const CheckNode* up = parent; up; up = up->parent)
    if (up->shown()) ++d;
  return d;
}

int64_t MoveSummary::bytes() const {
  int64_t sum = 0;
  for (const auto& file : moved)
    sum += file.entry.size();
  return sum;
}

int MoveSummary::unconfirmedCount() const {
  return static_cast<int>(
      std::count_if(moved.begin(), moved.end(), [](const MovedFile& f) { return !f.sizeConfirmed; }));
}

// With root "/home/Pictures", the file "/home/Pictures/2020/x.jpg" gives "Pictures/2020", and a
// file directly in the root gives "Pictures". A folder that does not begin with the root's text
// also gives the root's name alone.
std::string folderText(const CheckEntry& entry) {
  std::string text = baseNameOf(entry.root);
  std::string folder = parentOf(entry.path());
  if (folder != entry.root && folder.size() > entry.root.size() &&
      folder.compare(0, entry.root.size(), entry.root) == 0) {
    std::string_view below(folder);
    below.remove_prefix(entry.root.size());
    // Cutting "/p" from "/p/a" leaves "/a" with a slash to drop, while cutting the root "/" from
    // "/a" leaves "a" with none.
    if (!below.empty() && below.front() == '/') below.remove_prefix(1);
    if (!below.empty()) text += "/" + std::string(below);
  }
  return text;
}

// Queries.

void CheckBook::buildByClass() const {
  // The lists hold pointers into entries_ in store order and are built once for all classes. They
  // last until invalidate drops them.
  if (byClass_) return;
  byClass_.emplace();
  for (const auto& entry : entries_)
    (*byClass_)[static_cast<size_t>(entry.checkClass())].push_back(&entry);
}

const std::vector<const CheckEntry*>& CheckBook::entriesOf(CheckClass c) const {
  buildByClass();
  return (*byClass_)[static_cast<size_t>(c)];
}

int64_t CheckBook::bytesOf(CheckClass c) const {
  int64_t sum = 0;
  for (const auto* entry : entriesOf(c))
    sum += entry->size();
  return sum;
}

std::vector<const CheckEntry*> CheckBook::allEntries() const {
  std::vector<const CheckEntry*> all;
  all.reserve(entries_.size());
  for (const auto& entry : entries_)
    all.push_back(&entry);
  return all;
}

const CheckEntry* CheckBook::entryAt(const std::string& path) const {
  auto at = placeOf(path);
  return at ? &entries_[*at] : nullptr;
}

// A path the book does not hold counts as ticked; for a known path the entry's own tick decides.
bool CheckBook::isTicked(const std::string& path) const {
  const CheckEntry* entry = entryAt(path);
  return !entry || entry->ticked;
}

std::vector<FreeItem> CheckBook::tickedItems() const {
  std::vector<FreeItem> items;
  // A file handed to a back up is waiting, never moved.
  for (const auto& entry : entries_)
    if (goesWithAMove(entry)) items.push_back(entry.outcome->item);
  return items;
}

int64_t CheckBook::readBackEarlierCount() const {
  const auto& safe = entriesOf(CheckClass::safe);
  return std::count_if(safe.begin(), safe.end(),
                       [](const CheckEntry* e) { return e->outcome->verifiedEarlier; });
}

// Blanks at the ends are cut and the rest is lowered, so "  IMG " becomes "img". A filter of
// blanks alone gives an empty string, which the callers take as no filter.
std::string CheckBook::trimmedFilter() const {
  auto begin = filter_.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  auto end = filter_.find_last_not_of(" \t\r\n");
  return lowerText(std::string_view(filter_).substr(begin, end - begin + 1));
}

// The filter looks at the file name, not at the folders above it. Whether the class is folded
// makes no difference to this count.
int64_t CheckBook::shownCount(CheckClass c) const {
  std::string needle = trimmedFilter();
  if (needle.empty()) return countOf(c);
  const auto& entries = entriesOf(c);
  return std::count_if(entries.begin(), entries.end(),
                       [&](const CheckEntry* e) { return e->lowerName.find(needle) != std::string::npos; });
}

// Each pair of class and order is sorted once and kept until invalidate, so changing the order
// back and forth costs nothing more.
const std::vector<const CheckEntry*>& CheckBook::sortedEntries(CheckClass c, CheckSort s) const {
  auto key = std::make_pair(c, s);
  auto it = sorted_.find(key);
  if (it != sorted_.end()) return it->second;
  std::vector<const CheckEntry*> list = entriesOf(c);
  switch (s) {
    case CheckSort::name:
      sortByLowerName(list);
      break;
    case CheckSort::size:
      // Largest first; equal sizes go by lower-case name, and equal names stay in store order
      // because the sort is stable.
      std::stable_sort(list.begin(), list.end(), [](const CheckEntry* a, const CheckEntry* b) {
        if (a->size() != b->size()) return a->size() > b->size();
        return a->lowerName < b->lowerName;
      });
      break;
    case CheckSort::folder:
      std::stable_sort(list.begin(), list.end(),
                       [](const CheckEntry* a, const CheckEntry* b) { return a->path() < b->path(); });
      break;
  }
  return sorted_.emplace(key, std::move(list)).first->second;
}

// Returns the node of a folder, making it and any missing folders above it up to the root. For
// root "/p" and folder "/p/a/b" the first call makes "/p", "/p/a" and "/p/a/b"; a later call for
// "/p/a/c" finds "/p/a" and makes one node.
CheckNode* CheckBook::nodeFor(CheckNode& classRoot, std::unordered_map<std::string_view, CheckNode*>& made,
                              std::string_view folder, std::string_view root) const {
  auto found = made.find(folder);
  if (found != made.end()) return found->second;
  // Find the nearest folder already made (or the top), then make the missing ones downwards. The views
  // point into the file's path; each made folder is keyed by its own copy.
  std::vector<std::string_view> missing;
  CheckNode* parent = nullptr;
  std::string_view at = folder;
  while (true) {
    missing.push_back(at);
    if (at == root || at == "/" || at == ".") {
      parent = &classRoot;
      break;
    }
    std::string_view up = parentView(at);
    // A folder that is its own parent ends the climb, which would otherwise go on without end.
    if (up == at) {
      parent = &classRoot;
      break;
    }
    at = up;
    auto it = made.find(at);
    if (it != made.end()) {
      parent = it->second;
      break;
    }
  }
  // The list was gathered from the deepest folder upwards, so it is walked backwards: a parent
  // must exist before its child can hang on it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto node = std::make_unique<CheckNode>();
    node->key = classRoot.key + "|" + std::string(*it);
    node->path = std::string(*it);
    node->name = baseNameOf(*it);
    node->parent = parent;
    CheckNode* raw = node.get();
    parent->children.push_back(std::move(node));
    // The map's key views the path inside the node. The node is on the heap and keeps its address
    // when its unique_ptr moves, so the view holds for as long as the node lives.
    made.emplace(raw->path, raw);
    parent = raw;
  }
  return parent;
}

const CheckNode& CheckBook::treeOf(CheckClass c) const {
  auto it = trees_.find(c);
  if (it != trees_.end()) return *it->second;
  auto top = std::make_unique<CheckNode>();
  top->key = classKey(c);
  std::unordered_map<std::string_view, CheckNode*> made;
  // The roots are few; a file's root is looked up once per run of files under the same one. A run keeps
  // each root text once, so these comparisons read the same few bytes over and over.
  std::optional<std::string_view> lastRoot;
  bool lastIsRoot = false;
  // One pass finds each file's folder and counts it there; the sums over sub-folders come as the tree is
  // sorted. A file's slot: 0 for the top, else its folder's number and one.
  const auto& entries = entriesOf(c);
  std::vector<CheckNode*> nodeOfFolder(folderTexts_.size(), nullptr);
  std::vector<uint32_t> slotOf(entries.size());
  // Counts go one slot to the right so that a running sum turns them into start positions. With
  // two folders and files in slots 0, 2 and 2, the counts 0, 1, 0, 2 become 0, 1, 1, 3: slot 0
  // owns place 0, slot 1 nothing, slot 2 places 1 and 2.
  std::vector<size_t> start(folderTexts_.size() + 2, 0);
  for (size_t k = 0; k < entries.size(); ++k) {
    const CheckEntry* entry = entries[k];
    CheckNode* node = top.get();
    uint32_t slot = 0;
    if (!lastRoot || *lastRoot != entry->root) {
      lastRoot = entry->root;
      lastIsRoot = roots_.count(entry->root) > 0;
    }
    // A file whose root is not among the walked folders in roots_ stays in slot 0 and is listed
    // directly under the top.
    if (lastIsRoot) {
      CheckNode*& folderNode = nodeOfFolder[entry->folder];
      if (!folderNode) folderNode = nodeFor(*top, made, folderTexts_[entry->folder], entry->root);
      node = folderNode;
      slot = entry->folder + 1;
    }
    slotOf[k] = slot;
    ++start[slot + 1];
    // setTick climbs from this pointer to correct the tick counts. It lasts as long as the tree,
    // which is why invalidate clears it.
    entry->node = node;
    node->files += 1;
    node->bytes += entry->size();
    if (c == CheckClass::safe && entry->ticked) node->ticked += 1;
  }
  // Every folder's files side by side in one array, each folder's in the class's order, then sorted by
  // name folder by folder.
  for (size_t slot = 1; slot < start.size(); ++slot)
    start[slot] += start[slot - 1];
  std::vector<Keyed> keyed(entries.size());
  // A separate copy moves forward as files are placed, because start is still needed afterwards to
  // find where each slot begins and ends.
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t k = 0; k < entries.size(); ++k)
    keyed[next[slotOf[k]]++] = keyOf(entries[k]);
  for (size_t slot = 0; slot + 1 < start.size(); ++slot) {
    // Folder numbers are shared by all classes, so many slots can be empty here. Their nodes may
    // be null, and this test keeps them from being used.
    if (start[slot] == start[slot + 1]) continue;
    CheckNode* node = slot == 0 ? top.get() : nodeOfFolder[slot - 1];
    const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(start[slot]);
    const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(start[slot + 1]);
    sortKeyed(first, last);
    node->entries.reserve(static_cast<size_t>(last - first));
    for (auto it = first; it != last; ++it)
      node->entries.push_back(it->entry);
  }
  // Goes depth first: a child is sorted, summed and folded before its totals are added here, so
  // files, bytes and ticked end up covering whole subtrees. It has to run after the last use of
  // the made map, since folding destroys nodes that map still points to.
  std::function<void(CheckNode&)> sortAndFold = [&](CheckNode& node) {
    if (node.children.size() > 1) {
      // Each folder's name lowered once, not at every comparison.
      std::vector<std::pair<std::string, std::unique_ptr<CheckNode>>> named;
      named.reserve(node.children.size());
      for (auto& child : node.children)
        named.emplace_back(lowerText(child->name), std::move(child));
      std::stable_sort(named.begin(), named.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < named.size(); ++i)
        node.children[i] = std::move(named[i].second);
    }
    for (auto& child : node.children) {
      sortAndFold(*child);
      node.files += child->files;
      node.bytes += child->bytes;
      node.ticked += child->ticked;
      // A chain of single folders shows as one row.
      if (child->entries.empty() && child->children.size() == 1) {
        // The grandchild is taken out first because overwriting child destroys the old node and
        // whatever it still owns. The chain a, b, c becomes "b / c" one level down and then "a / b
        // / c" here, keeping the key and path of the deepest folder. No entry points at the node
        // that goes, as it had no files of its own, and the totals are the same.
        std::unique_ptr<CheckNode> grandchild = std::move(child->children.front());
        grandchild->name = child->name + " / " + grandchild->name;
        grandchild->parent = &node;
        child = std::move(grandchild);
      }
    }
  };
  sortAndFold(*top);
  // Outside the safe class, a lone folder at the top gets no row, and its contents are listed as
  // if they stood at the top.
  if (c != CheckClass::safe && top->children.size() == 1 && top->entries.empty())
    top->children.front()->hidden = true;
  return *trees_.emplace(c, std::move(top)).first->second;
}

// A choice made through toggleOpen comes first. Without one, a class of up to 60 files opens its
// folders; in a larger class a folder starts open if it is the single child of a parent that has
// no row and no files.
bool CheckBook::isOpen(const CheckNode& node, CheckClass c) const {
  auto it = openOverrides_.find(node.key);
  if (it != openOverrides_.end()) return it->second;
  if (countOf(c) <= 60) return true;
  const CheckNode* parent = node.parent;
  return parent && !parent->shown() && parent->children.size() == 1 && parent->entries.empty();
}

// A folded class gives no rows, and a filter gives a flat list even under the folder order. The
// rows point at entries and tree nodes, so they must be dropped whenever those are.
const std::vector<CheckRow>& CheckBook::rowsOf(CheckClass c) const {
  auto it = rows_.find(c);
  if (it != rows_.end()) return it->second;
  std::vector<CheckRow> rows;
  if (!collapsed_.count(c)) {
    std::string needle = trimmedFilter();
    if (!needle.empty()) {
      for (const CheckEntry* entry : sortedEntries(c, sort_))
        if (entry->lowerName.find(needle) != std::string::npos) rows.push_back(CheckFileRow{entry, 0});
    } else if (sort_ == CheckSort::folder) {
      // Files before sub-folders; a hidden or closed folder's rows are skipped as the tree says.
      std::function<void(const CheckNode&, int)> walk = [&](const CheckNode& node, int shownAbove) {
        // A node without a row is not tested for being open and adds no depth, so its files and
        // sub-folders are still reached.
        bool shown = node.shown();
        if (shown) {
          rows.push_back(CheckFolderRow{&node});
          if (!isOpen(node, c)) return;
        }
        int depth = shownAbove + (shown ? 1 : 0);
        for (const CheckEntry* entry : node.entries)
          rows.push_back(CheckFileRow{entry, depth});
        for (const auto& child : node.children)
          walk(*child, depth);
      };
      walk(treeOf(c), 0);
    } else {
      for (const CheckEntry* entry : sortedEntries(c, sort_))
        rows.push_back(CheckFileRow{entry, 0});
    }
  }
  return rows_.emplace(c, std::move(rows)).first->second;
}

bool CheckBook::isEmpty() const {
  return entries_.empty() && systemFiles_.empty() && links_.empty() && packages_.empty() &&
         unreadable_.empty();
}

// Has to agree with rowsOf, which lists folders when the order is by folder and no filter is set.
bool CheckBook::isFlat() const {
  return sort_ != CheckSort::folder || filterSet();
}

int64_t CheckBook::leftOutCount() const {
  return static_cast<int64_t>(systemFiles_.size() + links_.size() + packages_.size() + unreadable_.size());
}

BackUpTarget CheckBook::targetOf(const std::string& path) const {
  auto it = targets_.find(path);
  return it == targets_.end() ? defaultTarget(path) : it->second;
}

// Entries come class by class in the order asked for, and a class given twice is listed twice.
std::vector<const CheckEntry*> CheckBook::backUpEntries(const std::vector<CheckClass>& classes) const {
  std::vector<const CheckEntry*> out;
  for (CheckClass c : classes)
    for (const CheckEntry* entry : entriesOf(c))
      if (targetOf(entry->path()) != BackUpTarget::leaveOut) out.push_back(entry);
  return out;
}

std::vector<const CheckEntry*> CheckBook::sameContent(const CheckEntry& entry) const {
  // Without a hash there is nothing to compare by, so the entry stands alone. Otherwise the list
  // spans all classes and includes the book's own entry for that file.
  if (!entry.outcome->hash) return {&entry};
  if (!byContent_) {
    byContent_.emplace();
    for (const auto& e : entries_)
      if (e.outcome->hash) (*byContent_)[*e.outcome->hash].push_back(&e);
  }
  auto it = byContent_->find(*entry.outcome->hash);
  if (it == byContent_->end()) return {&entry};
  return it->second;
}

// Counts files of all classes at any depth below the folder. A file "/p/a/b/x" under root "/p"
// adds one to "/p/a/b", "/p/a" and "/p"; a folder the map lacks gives 0.
int64_t CheckBook::filesUnderCount(const std::string& folder) const {
  if (!filesUnder_) {
    filesUnder_.emplace();
    for (const auto& entry : entries_) {
      std::string at = parentOf(entry.path());
      (*filesUnder_)[at] += 1;
      // The length test ends the climb for a file whose folder does not lie under its root, where
      // the two texts would not become equal.
      while (at != entry.root && at.size() > entry.root.size()) {
        std::string up = parentOf(at);
        if (up == at) break;
        at = std::move(up);
        (*filesUnder_)[at] += 1;
      }
    }
  }
  auto it = filesUnder_->find(folder);
  return it == filesUnder_->end() ? 0 : it->second;
}

// A folder's own files come before those of its sub-folders, as in the rows, and files in closed
// folders are included.
void CheckBook::collectPaths(const CheckNode& node, std::vector<std::string>& into) const {
  for (const CheckEntry* entry : node.entries)
    into.push_back(entry->path());
  for (const auto& child : node.children)
    collectPaths(*child, into);
}

std::vector<std::string> CheckBook::subtreePaths(const CheckNode& node) const {
  std::vector<std::string> paths;
  collectPaths(node, paths);
  return paths;
}

// Changes.

void CheckBook::storeOutcomes(const std::shared_ptr<Kept>& kept, const std::vector<std::string_view>* roots,
                              bool stoppedKeepsEarlier) {
  // If roots is given, it holds one root per outcome in the same order. The callers must run
  // invalidate afterwards: replaced entries and a grown store leave the cached lists pointing at
  // old places.
  const auto& outcomes = kept->outcomes;
  const size_t n = outcomes.size();
  if (n == 0) return;
  // The run's paths by hash, equal ones in the run's order, then walked beside the index: each outcome
  // learns the place its path has in the book, or else the first outcome of its path in this run.
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i)
    keys[i] = {hashOf(outcomes[i].item.path), static_cast<uint32_t>(i)};
  // Keys order by hash and then by position in the run, so among outcomes of one path the first in
  // the run comes first in its group.
  std::sort(keys.begin(), keys.end());
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> place(n, kNone);
  std::vector<uint32_t> firstOfPath(n, kNone);
  auto known = index_.begin();
  for (size_t group = 0; group < n;) {
    const uint64_t hash = keys[group].first;
    size_t groupEnd = group + 1;
    while (groupEnd < n && keys[groupEnd].first == hash)
      ++groupEnd;
    // Both lists are sorted by hash, so the search goes on from where the last one ended. Place 0
    // makes this the lowest possible key for the hash.
    known = std::lower_bound(known, index_.end(), Key{hash, 0});
    for (size_t k = group; k < groupEnd; ++k) {
      const uint32_t i = keys[k].second;
      const std::string& path = outcomes[i].item.path;
      for (auto at = known; at != index_.end() && at->first == hash && place[i] == kNone; ++at)
        if (entries_[at->second].path() == path) place[i] = at->second;
      // For new paths A, B, A the third outcome learns that outcome 0 came first. Without this,
      // the repeated path would get two entries.
      for (size_t before = group; before < k && place[i] == kNone && firstOfPath[i] == kNone; ++before)
        if (const uint32_t j = keys[before].second; outcomes[j].item.path == path) firstOfPath[i] = j;
    }
    group = groupEnd;
  }

  // Room for the outcomes at once, growing at least twofold so that many small runs stay linear.
  const size_t needed = entries_.size() + n;
  if (needed > entries_.capacity()) entries_.reserve(std::max(needed, 2 * entries_.capacity()));
  const size_t firstNew = entries_.size();
  // The outcomes replaced stay alive to the end: a given root may view one.
  std::vector<std::shared_ptr<const FreeOutcome>> replaced;
  for (size_t i = 0; i < n; ++i) {
    const FreeOutcome& outcome = outcomes[i];
    const FreeItem& item = outcome.item;
    // The first outcome of a path new to the book always makes its entry, so a later one finds it.
    const uint32_t at = firstOfPath[i] != kNone ? place[firstOfPath[i]] : place[i];
    CheckEntry* earlier = at == kNone ? nullptr : &entries_[at];
    // A run that stopped before reaching a file learned nothing about it, so the earlier verdict
    // stands. A path new to the book still gets an entry, in the class cantTell.
    if (earlier && stoppedKeepsEarlier && outcome.reason == FreeReason::notReached) continue;
    CheckEntry entry;
    // The pointer aims at one outcome but shares ownership of the whole batch, including the names
    // and roots the entry views. The batch is freed when the last entry or copy that uses it lets
    // go.
    entry.outcome = std::shared_ptr<const FreeOutcome>(kept, &outcome);
    entry.name = baseView(item.path);
    entry.lowerName = kept->lowerOf(entry.name);
    const std::string_view folder = parentView(item.path);
    // The given root wins, then the item's own, then the one the entry had before; the file's
    // folder is the last resort.
    entry.root = kept->rootText(roots       ? (*roots)[i]
                                : item.root ? std::string_view(*item.root)
                                : earlier   ? earlier->root
                                            : folder);
    entry.bytes = item.size;
    entry.verdict = classOf(outcome.reason);
    // storeOutcomes is where this is decided: a file can be moved if its outcome gives no reason
    // against it and it has not been moved already.
    entry.movable = !outcome.reason && !outcome.moved;
    entry.folder = folderIdOf(folder);
    if (earlier) {
      // The user's tick survives a new check of the same file, while the uploading mark is not
      // carried over.
      entry.ticked = earlier->ticked;
      replaced.push_back(std::move(earlier->outcome));
      *earlier = std::move(entry);
      continue;
    }
    // Noted at once, so that a later outcome of the same path replaces this entry and the index
    // step below can find it.
    place[i] = static_cast<uint32_t>(entries_.size());
    entries_.push_back(std::move(entry));
  }

  // The new paths' keys, made in place of the run's and already in order: by hash, then by place as the
  // run's order gave them.
  size_t added = 0;
  // Writing into the list being read is fine because added never runs ahead of the key being read.
  // Places were given out in the run's order, so the kept keys are still sorted.
  for (const Key& key : keys) {
    const uint32_t at = place[key.second];
    if (at != kNone && at >= firstNew && firstOfPath[key.second] == kNone) keys[added++] = {key.first, at};
  }
  keys.resize(added);
  if (index_.empty()) {
    index_ = std::move(keys);
    return;
  }
  const auto middle = static_cast<std::ptrdiff_t>(index_.size());
  index_.insert(index_.end(), keys.begin(), keys.end());
  // Both halves are sorted by hash and then place, so a merge is enough. placeOf searches by
  // halves and would miss paths if this order were lost.
  std::inplace_merge(index_.begin(), index_.begin() + middle, index_.end());
}

std::optional<uint32_t> CheckBook::placeOf(std::string_view path) const {
  const uint64_t hash = hashOf(path);
  // The search lands on the first key of the hash, and the loop then compares paths, since several
  // may share one hash.
  for (auto at = std::lower_bound(index_.begin(), index_.end(), Key{hash, 0});
       at != index_.end() && at->first == hash; ++at)
    if (entries_[at->second].path() == path) return at->second;
  return std::nullopt;
}

// A folder's number is its position in folderTexts_, and entries and treeOf use it as an index.
// Removing entries does not remove folders, so numbers already given out stay good.
uint32_t CheckBook::folderIdOf(std::string_view folder) {
  // The files of a folder mostly come one after another.
  if (lastFolder_ < folderTexts_.size() && folderTexts_[lastFolder_] == folder) return lastFolder_;
  auto it = folderIds_.find(folder);
  if (it == folderIds_.end()) {
    folderTexts_.emplace_back(folder);
    it = folderIds_.emplace(folderTexts_.back(), static_cast<uint32_t>(folderTexts_.size() - 1)).first;
  }
  lastFolder_ = it->second;
  return lastFolder_;
}

// The views in paths must not point into the entries being removed, whose text may be freed on the
// way. applyMove takes them from the outcomes of the move for this reason.
void CheckBook::removeEntries(const std::unordered_set<std::string_view>& paths) {
  if (paths.empty()) return;
  // The entries left close up in their order; the index keeps its order with their new places.
  constexpr uint32_t kGone = UINT32_MAX;
  std::vector<uint32_t> moved(entries_.size(), kGone);
  size_t kept = 0;
  for (size_t at = 0; at < entries_.size(); ++at) {
    if (paths.count(entries_[at].path())) continue;
    // With places 0 to 3 and place 1 removed, the new places are 0, gone, 1 and 2. The places left
    // keep their relative order, so the index needs no new sort.
    moved[at] = static_cast<uint32_t>(kept);
    if (kept != at) entries_[kept] = std::move(entries_[at]);
    ++kept;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
  std::erase_if(index_, [&](const Key& key) { return moved[key.second] == kGone; });
  for (Key& key : index_)
    key.second = moved[key.second];
}

// Adds to what earlier runs left: the walked folders and the files passed over pile up in sets, so
// a path met twice counts once. Without a walk those sets stay as they are.
void CheckBook::recordRun(FreeRunResult run, const DroppedFiles* walk) {
  if (walk) {
    roots_.insert(walk->folders.begin(), walk->folders.end());
    systemFiles_.insert(walk->system.begin(), walk->system.end());
    links_.insert(walk->links.begin(), walk->links.end());
    packages_.insert(walk->packages.begin(), walk->packages.end());
    unreadable_.insert(walk->unreadable.begin(), walk->unreadable.end());
  }
  // The outcomes stay where the run holds them; each entry shares them.
  auto kept = std::make_shared<Kept>();
  kept->outcomes = std::move(run.outcomes);
  storeOutcomes(kept, nullptr, true);
  invalidate();
}

// Files that were moved leave the book and are returned so that restoreMoved can bring them back.
// Those held back for a reason get the new outcome in place, and those not reached keep what they
// had. Outcomes for paths the book does not hold are ignored.
std::vector<MovedFile> CheckBook::applyMove(const FreeRunResult& move) {
  std::vector<MovedFile> moved;
  std::unordered_set<std::string_view> gone;
  auto heldBack = std::make_shared<Kept>();
  std::vector<std::string_view> roots;
  for (const auto& outcome : move.outcomes) {
    const CheckEntry* existing = entryAt(outcome.item.path);
    if (!existing) continue;
    if (!outcome.moved) {
      if (outcome.reason == FreeReason::notReached) continue;
      heldBack->outcomes.push_back(outcome);
      // Views the root of the entry about to be replaced; storeOutcomes keeps the replaced
      // outcomes alive until it has copied such roots.
      roots.push_back(existing->root);
      continue;
    }
    // A second moved outcome for the same path is dropped, so the file is returned and counted
    // once.
    if (!gone.insert(outcome.item.path).second) continue;
    // The copied entry shares ownership of its outcome, so its path and name stay readable after
    // the book drops the original.
    moved.push_back(MovedFile{*existing, outcome.trashPath, !outcome.reason.has_value()});
  }
  storeOutcomes(heldBack, &roots, false);
  // Runs after storing, so a path that was both held back and moved ends up out of the book.
  removeEntries(gone);
  invalidate();
  return moved;
}

void CheckBook::restoreMoved(const std::vector<MovedFile>& files) {
  auto kept = std::make_shared<Kept>();
  std::vector<std::string_view> roots;
  kept->outcomes.reserve(files.size());
  for (const auto& file : files) {
    // A restored file comes back as notReached and so lands in cantTell. Its old safe verdict is
    // not brought back; another check has to give it one.
    kept->outcomes.push_back(FreeOutcome{.item = file.entry.outcome->item, .reason = FreeReason::notReached});
    roots.push_back(file.entry.root);
  }
  storeOutcomes(kept, &roots, false);
  invalidate();
}

void CheckBook::markUploading(const std::vector<std::string>& paths, bool uploading) {
  for (const auto& path : paths) {
    if (auto at = placeOf(path)) entries_[*at].uploading = uploading;
  }
  // Whether a file is being uploaded decides if it goes with a move, so the ticked totals have to
  // be counted again.
  invalidate();
}

// Files outside the safe class ignore ticks, and setting the same value again does nothing, which
// keeps the running totals from counting a file twice.
void CheckBook::setTick(CheckEntry& entry, bool tick) {
  if (entry.checkClass() != CheckClass::safe) return;
  if (entry.ticked == tick) return;
  entry.ticked = tick;
  int delta = tick ? 1 : -1;
  tickedCount_ += delta;
  tickedBytes_ += delta * entry.size();
  // Each folder above the file carries a total for its subtree, so the change goes up to the top
  // and the tree need not be rebuilt. Before treeOf has run the node is null and there is nothing
  // to correct.
  for (CheckNode* up = entry.node; up; up = up->parent)
    up->ticked += delta;
}

void CheckBook::setTicked(const std::vector<std::string>& paths, bool tick) {
  for (const auto& path : paths) {
    if (auto at = placeOf(path)) setTick(entries_[*at], tick);
  }
}

void CheckBook::tickEverySafe(bool tick) {
  for (auto& entry : entries_) {
    if (entry.checkClass() != CheckClass::safe || entry.ticked == tick) continue;
    entry.ticked = tick;
    tickedCount_ += tick ? 1 : -1;
    tickedBytes_ += tick ? entry.size() : -entry.size();
  }
  // The safe tree lists the safe files only, now each ticked alike: no walk up from every file.
  auto it = trees_.find(CheckClass::safe);
  // Without a built tree there is nothing to update; treeOf reads the ticks from the entries when
  // it is first asked.
  if (it == trees_.end()) return;
  std::function<void(CheckNode&)> setAll = [&](CheckNode& node) {
    node.ticked = tick ? node.files : 0;
    for (auto& child : node.children)
      setAll(*child);
  };
  setAll(*it->second);
}

void CheckBook::setTargets(const std::vector<std::string>& paths, BackUpTarget target) {
  for (const auto& path : paths) {
    // Checked path by path: choosing library for a mixed selection changes the media files and
    // leaves the others at their target.
    auto offered = offeredTargets(path);
    if (std::find(offered.begin(), offered.end(), target) != offered.end()) targets_[path] = target;
  }
}

void CheckBook::toggleOpen(const CheckNode& node, CheckClass c) {
  // Stores the opposite of what is shown now, including a default state. The key is text and not a
  // pointer, so the choice still applies after the tree is rebuilt.
  openOverrides_[node.key] = !isOpen(node, c);
  rows_.clear();
}

void CheckBook::toggleFold(CheckClass c) {
  // erase returns 0 when the class was not folded, and then it is added; one call therefore flips
  // the state either way.
  if (!collapsed_.erase(c)) collapsed_.insert(c);
  rows_.clear();
}

void CheckBook::setSort(CheckSort s) {
  sort_ = s;
  // The sorted lists are kept per order and do not depend on this choice, so dropping the rows is
  // enough.
  rows_.clear();
}

void CheckBook::setFilter(std::string text) {
  filter_ = std::move(text);
  // Neither trees nor sorted lists depend on the filter, which is applied while rowsOf makes the
  // rows.
  rows_.clear();
}

// Drops what was derived from the entries, but keeps the user's choices: open folders, folded
// classes, targets, order and filter.
void CheckBook::invalidate() {
  byClass_.reset();
  byContent_.reset();
  filesUnder_.reset();
  rows_.clear();
  trees_.clear();
  // The trees are gone, so setTick would climb through freed nodes if these pointers stayed.
  for (auto& entry : entries_)
    entry.node = nullptr;
  sorted_.clear();
  recount();
}

// Counts from nothing over the whole store, so totals left from before a change do not carry over.
// A file being uploaded or not movable is left out even if it is ticked.
void CheckBook::recount() {
  tickedCount_ = 0;
  tickedBytes_ = 0;
  for (const auto& entry : entries_) {
    if (!goesWithAMove(entry)) continue;
    tickedCount_ += 1;
    tickedBytes_ += entry.size();
  }
}

}  // namespace ombrel::cleanup
