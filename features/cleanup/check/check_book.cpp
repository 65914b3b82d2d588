#include "features/cleanup/check/check_book.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>

#include "core_media/src/media_kind.h"

namespace ombrel::cleanup {

namespace {

struct ClassTexts {
  std::string_view name;
  std::string_view label;
  std::string_view explanation;
};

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

// Sorts by lower-case name, keeping the order of equal names. The first 16 bytes of each name are packed
// into two integers beside its entry, so most comparisons neither follow the pointer nor compare text.
void sortByLowerName(std::vector<const CheckEntry*>& entries) {
  if (entries.size() < 2) return;
  struct Keyed {
    uint64_t high;
    uint64_t low;
    const CheckEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const CheckEntry* entry : entries) {
    const std::string& name = entry->lowerName;
    uint64_t part[2] = {0, 0};
    for (size_t i = 0; i < 16 && i < name.size(); ++i)
      part[i / 8] |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * (7 - i % 8));
    keyed.push_back({part[0], part[1], entry});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Names never hold a NUL byte: equal packed parts of names up to 16 bytes are equal names.
    if (a.entry->lowerName.size() <= 16 && b.entry->lowerName.size() <= 16) return false;
    return a.entry->lowerName < b.entry->lowerName;
  });
  for (size_t i = 0; i < keyed.size(); ++i)
    entries[i] = keyed[i].entry;
}

// A ticked safe file not yet moved or handed to a back up: what a move takes.
bool goesWithAMove(const CheckEntry& entry) {
  const auto& outcome = *entry.outcome;
  return !outcome.reason && !outcome.moved && !entry.uploading && entry.ticked;
}

// The folder of a path as a view into it: parentOf without a copy.
std::string_view parentView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string_view classLabel(CheckClass c) {
  return kClassTexts[static_cast<int>(c)].label;
}
std::string_view classExplanation(CheckClass c) {
  return kClassTexts[static_cast<int>(c)].explanation;
}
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
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentOf(std::string_view path) {
  return std::string(parentView(path));
}

bool isMediaPath(std::string_view path) {
  auto kind = media::mediaKindOf(media::mimeTypeFor(std::nullopt, path));
  return kind == media::MediaKind::image || kind == media::MediaKind::video || kind == media::MediaKind::raw;
}

std::vector<BackUpTarget> offeredTargets(std::string_view path) {
  if (isMediaPath(path)) return {BackUpTarget::library, BackUpTarget::files, BackUpTarget::leaveOut};
  return {BackUpTarget::files, BackUpTarget::leaveOut};
}

BackUpTarget defaultTarget(std::string_view path) {
  return isMediaPath(path) ? BackUpTarget::library : BackUpTarget::files;
}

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

std::string folderText(const CheckEntry& entry) {
  std::string text = baseNameOf(entry.root);
  std::string folder = parentOf(entry.path());
  if (folder != entry.root && folder.size() > entry.root.size() &&
      folder.compare(0, entry.root.size(), entry.root) == 0) {
    std::string_view below(folder);
    below.remove_prefix(entry.root.size());
    if (!below.empty() && below.front() == '/') below.remove_prefix(1);
    if (!below.empty()) text += "/" + std::string(below);
  }
  return text;
}

// Queries.

void CheckBook::buildByClass() const {
  if (byClass_) return;
  byClass_.emplace();
  for (const auto& entry : entries_)
    (*byClass_)[static_cast<size_t>(entry->checkClass())].push_back(entry.get());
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
    all.push_back(entry.get());
  return all;
}

const CheckEntry* CheckBook::entryAt(const std::string& path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : it->second;
}

bool CheckBook::isTicked(const std::string& path) const {
  const CheckEntry* entry = entryAt(path);
  return !entry || entry->ticked;
}

std::vector<FreeItem> CheckBook::tickedItems() const {
  std::vector<FreeItem> items;
  // A file handed to a back up is waiting, never moved.
  for (const auto& entry : entries_)
    if (goesWithAMove(*entry)) items.push_back(entry->outcome->item);
  return items;
}

int64_t CheckBook::readBackEarlierCount() const {
  const auto& safe = entriesOf(CheckClass::safe);
  return std::count_if(safe.begin(), safe.end(),
                       [](const CheckEntry* e) { return e->outcome->verifiedEarlier; });
}

std::string CheckBook::trimmedFilter() const {
  auto begin = filter_.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  auto end = filter_.find_last_not_of(" \t\r\n");
  return lowerText(std::string_view(filter_).substr(begin, end - begin + 1));
}

int64_t CheckBook::shownCount(CheckClass c) const {
  std::string needle = trimmedFilter();
  if (needle.empty()) return countOf(c);
  const auto& entries = entriesOf(c);
  return std::count_if(entries.begin(), entries.end(),
                       [&](const CheckEntry* e) { return e->lowerName.find(needle) != std::string::npos; });
}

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
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto node = std::make_unique<CheckNode>();
    node->key = classRoot.key + "|" + std::string(*it);
    node->path = std::string(*it);
    node->name = baseNameOf(*it);
    node->parent = parent;
    CheckNode* raw = node.get();
    parent->children.push_back(std::move(node));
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
  // The roots are few; a file's root is looked up once per run of files under the same one.
  const std::string* lastRoot = nullptr;
  bool lastIsRoot = false;
  for (const CheckEntry* entry : entriesOf(c)) {
    CheckNode* node = top.get();
    if (!lastRoot || *lastRoot != entry->root) {
      lastRoot = &entry->root;
      lastIsRoot = roots_.count(entry->root) > 0;
    }
    if (lastIsRoot) node = nodeFor(*top, made, parentView(entry->path()), entry->root);
    node->entries.push_back(entry);
    entry->node = node;
    bool ticked = c == CheckClass::safe && entry->ticked;
    for (CheckNode* up = node; up; up = up->parent) {
      up->files += 1;
      up->bytes += entry->size();
      if (ticked) up->ticked += 1;
    }
  }
  std::function<void(CheckNode&)> sortAndFold = [&](CheckNode& node) {
    sortByLowerName(node.entries);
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
      // A chain of single folders shows as one row.
      if (child->entries.empty() && child->children.size() == 1) {
        std::unique_ptr<CheckNode> grandchild = std::move(child->children.front());
        grandchild->name = child->name + " / " + grandchild->name;
        grandchild->parent = &node;
        child = std::move(grandchild);
      }
    }
  };
  sortAndFold(*top);
  if (c != CheckClass::safe && top->children.size() == 1 && top->entries.empty())
    top->children.front()->hidden = true;
  return *trees_.emplace(c, std::move(top)).first->second;
}

bool CheckBook::isOpen(const CheckNode& node, CheckClass c) const {
  auto it = openOverrides_.find(node.key);
  if (it != openOverrides_.end()) return it->second;
  if (countOf(c) <= 60) return true;
  const CheckNode* parent = node.parent;
  return parent && !parent->shown() && parent->children.size() == 1 && parent->entries.empty();
}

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

std::vector<const CheckEntry*> CheckBook::backUpEntries(const std::vector<CheckClass>& classes) const {
  std::vector<const CheckEntry*> out;
  for (CheckClass c : classes)
    for (const CheckEntry* entry : entriesOf(c))
      if (targetOf(entry->path()) != BackUpTarget::leaveOut) out.push_back(entry);
  return out;
}

std::vector<const CheckEntry*> CheckBook::sameContent(const CheckEntry& entry) const {
  if (!entry.outcome->hash) return {&entry};
  if (!byContent_) {
    byContent_.emplace();
    for (const auto& e : entries_)
      if (e->outcome->hash) (*byContent_)[*e->outcome->hash].push_back(e.get());
  }
  auto it = byContent_->find(*entry.outcome->hash);
  if (it == byContent_->end()) return {&entry};
  return it->second;
}

int64_t CheckBook::filesUnderCount(const std::string& folder) const {
  if (!filesUnder_) {
    filesUnder_.emplace();
    for (const auto& entry : entries_) {
      std::string at = parentOf(entry->path());
      (*filesUnder_)[at] += 1;
      while (at != entry->root && at.size() > entry->root.size()) {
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

void CheckBook::storeEntry(CheckEntry entry) {
  auto it = index_.find(entry.path());
  if (it != index_.end()) {
    CheckEntry* at = it->second;
    entry.ticked = at->ticked;
    // The key views the path it replaces.
    index_.erase(it);
    *at = std::move(entry);
    index_.emplace(at->path(), at);
    return;
  }
  entries_.push_back(std::make_unique<CheckEntry>(std::move(entry)));
  index_.emplace(entries_.back()->path(), entries_.back().get());
}

void CheckBook::removeEntries(const std::unordered_set<std::string>& paths) {
  if (paths.empty()) return;
  index_.clear();
  std::erase_if(entries_, [&](const std::unique_ptr<CheckEntry>& e) { return paths.count(e->path()) > 0; });
  for (const auto& entry : entries_)
    index_.emplace(entry->path(), entry.get());
}

void CheckBook::recordRun(FreeRunResult run, const DroppedFiles* walk) {
  if (walk) {
    roots_.insert(walk->folders.begin(), walk->folders.end());
    systemFiles_.insert(walk->system.begin(), walk->system.end());
    links_.insert(walk->links.begin(), walk->links.end());
    packages_.insert(walk->packages.begin(), walk->packages.end());
    unreadable_.insert(walk->unreadable.begin(), walk->unreadable.end());
  }
  // Room for the run at once, growing at least twofold so that many small runs stay linear.
  const size_t needed = entries_.size() + run.outcomes.size();
  if (needed > entries_.capacity()) {
    entries_.reserve(std::max(needed, 2 * entries_.capacity()));
    index_.reserve(entries_.capacity());
  }
  // The outcomes stay where the run holds them; each entry shares the run.
  const auto kept = std::make_shared<const FreeRunResult>(std::move(run));
  for (const auto& outcome : kept->outcomes) {
    auto entry = std::make_unique<CheckEntry>();
    entry->outcome = std::shared_ptr<const FreeOutcome>(kept, &outcome);
    // One look-up: a new path goes in with it.
    auto [at, fresh] = index_.try_emplace(entry->path(), entry.get());
    CheckEntry* existing = fresh ? nullptr : at->second;
    // A stopped run does not wipe an earlier verdict.
    if (existing && entry->outcome->reason == FreeReason::notReached) continue;
    const FreeItem& item = entry->outcome->item;
    entry->root = item.root ? *item.root : existing ? existing->root : parentOf(item.path);
    entry->name = baseNameOf(item.path);
    entry->lowerName = lowerText(entry->name);
    if (existing) {
      storeEntry(std::move(*entry));
      continue;
    }
    entries_.push_back(std::move(entry));
  }
  invalidate();
}

std::vector<MovedFile> CheckBook::applyMove(const FreeRunResult& move) {
  std::vector<MovedFile> moved;
  std::unordered_set<std::string> gone;
  for (const auto& outcome : move.outcomes) {
    const CheckEntry* existing = entryAt(outcome.item.path);
    if (!existing) continue;
    if (!outcome.moved) {
      if (outcome.reason == FreeReason::notReached) continue;
      CheckEntry entry;
      entry.outcome = std::make_shared<const FreeOutcome>(outcome);
      entry.root = existing->root;
      entry.name = existing->name;
      entry.lowerName = existing->lowerName;
      storeEntry(std::move(entry));
      continue;
    }
    if (gone.count(outcome.item.path)) continue;
    moved.push_back(MovedFile{*existing, outcome.trashPath, !outcome.reason.has_value()});
    gone.insert(outcome.item.path);
  }
  removeEntries(gone);
  invalidate();
  return moved;
}

void CheckBook::restoreMoved(const std::vector<MovedFile>& files) {
  for (const auto& file : files) {
    CheckEntry entry;
    entry.outcome = std::make_shared<const FreeOutcome>(
        FreeOutcome{.item = file.entry.outcome->item, .reason = FreeReason::notReached});
    entry.root = file.entry.root;
    entry.name = file.entry.name;
    entry.lowerName = file.entry.lowerName;
    storeEntry(std::move(entry));
  }
  invalidate();
}

void CheckBook::markUploading(const std::vector<std::string>& paths, bool uploading) {
  for (const auto& path : paths) {
    auto it = index_.find(path);
    if (it != index_.end()) it->second->uploading = uploading;
  }
  invalidate();
}

void CheckBook::setTick(CheckEntry& entry, bool tick) {
  if (entry.uploading || classOf(entry.outcome->reason) != CheckClass::safe) return;
  if (entry.ticked == tick) return;
  entry.ticked = tick;
  int delta = tick ? 1 : -1;
  tickedCount_ += delta;
  tickedBytes_ += delta * entry.size();
  for (CheckNode* up = entry.node; up; up = up->parent)
    up->ticked += delta;
}

void CheckBook::setTicked(const std::vector<std::string>& paths, bool tick) {
  for (const auto& path : paths) {
    auto it = index_.find(path);
    if (it != index_.end()) setTick(*it->second, tick);
  }
}

void CheckBook::tickEverySafe(bool tick) {
  for (const auto& entry : entries_)
    setTick(*entry, tick);
}

void CheckBook::setTargets(const std::vector<std::string>& paths, BackUpTarget target) {
  for (const auto& path : paths) {
    auto offered = offeredTargets(path);
    if (std::find(offered.begin(), offered.end(), target) != offered.end()) targets_[path] = target;
  }
}

void CheckBook::toggleOpen(const CheckNode& node, CheckClass c) {
  openOverrides_[node.key] = !isOpen(node, c);
  rows_.clear();
}

void CheckBook::toggleFold(CheckClass c) {
  if (!collapsed_.erase(c)) collapsed_.insert(c);
  rows_.clear();
}

void CheckBook::setSort(CheckSort s) {
  sort_ = s;
  rows_.clear();
}

void CheckBook::setFilter(std::string text) {
  filter_ = std::move(text);
  rows_.clear();
}

void CheckBook::invalidate() {
  byClass_.reset();
  byContent_.reset();
  filesUnder_.reset();
  rows_.clear();
  trees_.clear();
  for (const auto& entry : entries_)
    entry->node = nullptr;
  sorted_.clear();
  recount();
}

void CheckBook::recount() {
  tickedCount_ = 0;
  tickedBytes_ = 0;
  for (const auto& entry : entries_) {
    if (!goesWithAMove(*entry)) continue;
    tickedCount_ += 1;
    tickedBytes_ += entry->size();
  }
}

}  // namespace ombrel::cleanup
