/*
 * Pages object listings in key order. TreeLister::list reads one folder level for the delimiter
 * "/", and otherwise drives a Walk, a depth-first stack of sorted folder listings that skips what
 * the prefix or start key rules out. Without a delimiter the Walk is stashed under the prefix and
 * last key given, and the next page takes it out again; other delimiters walk everything and let
 * pageOfSorted group it. SortedListingStash does the same hand-over for a complete sorted listing.
 * Each stash has its own mutex, holds at most four entries and lets them expire.
 */
#include "core_storage/src/common/tree_listing.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace ombrel::storage {

std::string folderOfPrefix(std::string_view prefix) {
  auto slash = prefix.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(prefix.substr(0, slash));
}

ListPage pageOfSorted(const std::vector<ObjectInfo>& sorted, const std::optional<std::string>& delimiter,
                      int maxKeys, const std::string& prefix, const std::optional<std::string>& startAfter) {
  size_t index = 0;
  if (startAfter) {
    // Finds the first key greater than startAfter; that key itself need not be in the list.
    size_t low = 0, high = sorted.size();
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (compareObjectKeys(sorted[middle].key, *startAfter) > 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    index = low;
  }
  ListPage page;
  std::set<std::string> given;
  std::optional<std::string> last;
  for (; index < sorted.size(); ++index) {
    const ObjectInfo& entry = sorted[index];
    const std::string& key = entry.key;
    if (!key.starts_with(prefix)) continue;
    bool full = static_cast<int64_t>(page.objects.size() + page.commonPrefixes.size()) >= maxKeys;
    std::string_view rest = std::string_view(key).substr(prefix.size());
    size_t at = delimiter && !delimiter->empty() ? rest.find(*delimiter) : std::string_view::npos;
    if (at == std::string_view::npos) {
      if (full) {
        page.truncated = true;
        break;
      }
      page.objects.push_back(entry);
    } else {
      std::string common = prefix + std::string(rest.substr(0, at + delimiter->size()));
      // A key of a group already given passes even on a full page, so last moves beyond the group.
      // With maxKeys 1, delimiter / and keys a/1, a/2 and b, the page gives a/, skips a/2 and
      // stops at b with nextStartAfter a/2; the next page then does not repeat a/.
      if (!given.contains(common)) {
        if (full) {
          page.truncated = true;
          break;
        }
        given.insert(common);
        page.commonPrefixes.push_back(common);
      }
    }
    last = key;
  }
  if (page.truncated) page.nextStartAfter = last;
  return page;
}

// One depth-first walk over the tree, in key order.
class TreeLister::Walk {
 public:
  Walk(Children children, std::string prefix, std::optional<std::string> startAfter)
      : children_(std::move(children)), prefix_(std::move(prefix)), startAfter_(std::move(startAfter)) {
    stack_.push_back(Frame{listFolder(folderOfPrefix(prefix_))});
  }

  std::optional<ObjectInfo> nextObject() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      lookAhead(top);
      // Copied out first, since descend pushes onto stack_ and can leave top dangling.
      TreeEntry entry = top.entries[top.next++];
      if (!entry.isFolder) return entry.info.value_or(ObjectInfo{entry.path, 0, std::nullopt, std::nullopt});
      descend(entry.path);
    }
    return std::nullopt;
  }

  // Opens folders until a file is next, without consuming that file, so folders with nothing
  // admitted in them do not count as more. The frames it opens stay on the stack for nextObject.
  bool hasMore() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      if (!top.entries[top.next].isFolder) return true;
      lookAhead(top);
      TreeEntry entry = top.entries[top.next++];
      descend(entry.path);
    }
    return false;
  }

 private:
  struct Frame {
    std::vector<TreeEntry> entries;
    size_t next = 0;
    size_t ahead = 0;
  };

  bool admitted(const TreeEntry& entry) const {
    if (!entry.isFolder) {
      return entry.path.starts_with(prefix_) &&
             (!startAfter_ || compareObjectKeys(entry.path, *startAfter_) > 0);
    }
    std::string sortKey = entry.path + "/";
    if (!sortKey.starts_with(prefix_)) return false;
    // A folder that holds startAfter must still be entered. With startAfter b/5, folder a is
    // dropped because a/ sorts before it, b is kept because b/5 lies inside, and c is kept as
    // later.
    bool whollyBefore =
        startAfter_ && !startAfter_->starts_with(sortKey) && compareObjectKeys(sortKey, *startAfter_) < 0;
    return !whollyBefore;
  }

  static std::vector<TreeEntry> filterAndSort(std::vector<TreeEntry> entries, const std::string& prefix,
                                              const std::optional<std::string>& startAfter,
                                              const Walk& walk) {
    (void)prefix;
    (void)startAfter;
    std::vector<TreeEntry> kept;
    for (auto& entry : entries) {
      // An unset hasContent differs from false, so only a folder the store reports as empty is
      // dropped here.
      if (entry.hasContent == false) continue;
      if (walk.admitted(entry)) kept.push_back(std::move(entry));
    }
    // Folders sort with their slash, which keeps the walk in key order: a.txt comes before folder
    // a, as it does before a/1.
    std::stable_sort(kept.begin(), kept.end(), [](const TreeEntry& a, const TreeEntry& b) {
      return compareObjectKeys(a.sortKey(), b.sortKey()) < 0;
    });
    return kept;
  }

  std::vector<TreeEntry> listFolder(const std::string& path) {
    return filterAndSort(children_(path), prefix_, startAfter_, *this);
  }

  // Starts listings of folders after the current entry, with at most kLookAhead unclaimed at a
  // time across all frames. ahead remembers how far this frame was scanned. children_ is thus
  // called from several threads at once and must bear that.
  void lookAhead(Frame& frame) {
    frame.ahead = std::max(frame.ahead, frame.next + 1);
    while (frame.ahead < frame.entries.size() && pending_.size() < kLookAhead) {
      const TreeEntry& entry = frame.entries[frame.ahead++];
      if (entry.isFolder && !pending_.contains(entry.path)) {
        // The task gets copies, as the frame and entry may be gone before it ends.
        Children children = children_;
        std::string path = entry.path;
        pending_.emplace(path, std::async(std::launch::async, [children, path] { return children(path); }));
      }
    }
  }

  void descend(const std::string& path) {
    std::vector<TreeEntry> raw;
    if (auto it = pending_.find(path); it != pending_.end()) {
      // Taken out of pending_ before get, so a listing that throws leaves no spent future behind
      // and frees its look-ahead place.
      auto listing = std::move(it->second);
      pending_.erase(it);
      raw = listing.get();  // a failure held from ahead is raised here
    } else {
      raw = children_(path);
    }
    stack_.push_back(Frame{filterAndSort(std::move(raw), prefix_, startAfter_, *this)});
  }

  Children children_;
  std::string prefix_;
  std::optional<std::string> startAfter_;
  std::vector<Frame> stack_;
  // Futures from std::async wait in their destructor, so dropping a walk waits for its running
  // listings.
  std::map<std::string, std::future<std::vector<TreeEntry>>> pending_;
};

TreeLister::TreeLister(Children children, Clock& clock) : children_(std::move(children)), clock_(clock) {}

TreeLister::~TreeLister() = default;

void TreeLister::keep(const std::string& key, std::shared_ptr<Walk> walk) {
  std::lock_guard lock(mutex_);
  int64_t now = clock_.nowMs();
  stash_.remove_if([now](const Stashed& s) { return s.expiresMs <= now; });
  auto existing = std::find_if(stash_.begin(), stash_.end(), [&](const Stashed& s) { return s.key == key; });
  if (existing != stash_.end()) {
    existing->walk = std::move(walk);
    existing->expiresMs = now + kStashLifetimeMs;
    return;
  }
  while (stash_.size() >= 4)
    stash_.pop_front();
  stash_.push_back(Stashed{key, std::move(walk), now + kStashLifetimeMs});
}

ListPage TreeLister::list(const std::string& prefix, const std::optional<std::string>& delimiter, int maxKeys,
                          const std::optional<std::string>& startAfter) {
  if (maxKeys < 1) throw std::invalid_argument("maxKeys must be at least 1");
  // One level needs no full walk: files come from the folder's own listing, and a subfolder is
  // walked only up to its first object, if at all.
  if (delimiter == "/") {
    std::vector<TreeEntry> entries;
    for (auto& entry : children_(folderOfPrefix(prefix))) {
      if (entry.sortKey().starts_with(prefix)) entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
      return compareObjectKeys(a.sortKey(), b.sortKey()) < 0;
    });
    ListPage page;
    std::optional<std::string> continuation;
    for (const auto& entry : entries) {
      bool include = false;
      if (entry.isFolder) {
        std::string f = entry.sortKey();
        // startAfter lies inside this folder: show it again only if a later key remains. The
        // continuation set below sorts after every key inside, so a folder already given is not
        // repeated.
        if (startAfter && startAfter->starts_with(f)) {
          include = Walk(children_, f, startAfter).nextObject().has_value();
        } else if (startAfter && compareObjectKeys(f, *startAfter) < 0) {
          include = false;
        } else if (entry.hasContent) {
          include = *entry.hasContent;
        } else {
          include = Walk(children_, f, std::nullopt).nextObject().has_value();
        }
      } else {
        include = !startAfter || compareObjectKeys(entry.path, *startAfter) > 0;
      }
      if (!include) continue;
      // Checked after include, so a page is truncated only when another entry is really to come.
      // maxKeys is at least 1, so continuation is set by then.
      if (static_cast<int64_t>(page.objects.size() + page.commonPrefixes.size()) >= maxKeys) {
        page.truncated = true;
        page.nextStartAfter = continuation;
        return page;
      }
      if (entry.isFolder) {
        page.commonPrefixes.push_back(entry.sortKey());
        continuation = entry.sortKey() + "\xF4\x8F\xBF\xBF";  // U+10FFFF sorts after every key inside
      } else {
        page.objects.push_back(entry.info.value_or(ObjectInfo{entry.path, 0, std::nullopt, std::nullopt}));
        continuation = entry.path;
      }
    }
    return page;
  }
  if (!delimiter) {
    std::shared_ptr<Walk> walk;
    if (startAfter) {
      std::lock_guard lock(mutex_);
      std::string key = prefix + std::string(1, '\0') + *startAfter;
      auto it = std::find_if(stash_.begin(), stash_.end(), [&](const Stashed& s) { return s.key == key; });
      if (it != stash_.end()) {
        if (it->expiresMs > clock_.nowMs()) walk = it->walk;
        // Erased whether fresh or expired: a Walk has no lock of its own, so one caller alone may
        // hold it.
        stash_.erase(it);
      }
    }
    // A new walk from startAfter goes on at the same place, at the cost of listing folders again.
    if (!walk) walk = std::make_shared<Walk>(children_, prefix, startAfter);
    ListPage page;
    while (static_cast<int64_t>(page.objects.size()) < maxKeys) {
      auto next = walk->nextObject();
      if (!next) break;
      page.objects.push_back(std::move(*next));
    }
    if (static_cast<int64_t>(page.objects.size()) == maxKeys && walk->hasMore()) {
      const std::string& lastKey = page.objects.back().key;
      keep(prefix + std::string(1, '\0') + lastKey, walk);
      page.truncated = true;
      page.nextStartAfter = lastKey;
    }
    return page;
  }
  Walk walk(children_, prefix, startAfter);
  std::vector<ObjectInfo> all;
  while (auto next = walk.nextObject())
    all.push_back(std::move(*next));
  return pageOfSorted(all, delimiter, maxKeys, prefix, startAfter);
}

namespace {
std::string stashKey(const std::string& prefix, const std::optional<std::string>& delimiter,
                     const std::string& startAfter) {
  // The NUL between the parts keeps a and bc apart from ab and c.
  return prefix + std::string(1, '\0') + delimiter.value_or("") + std::string(1, '\0') + startAfter;
}
}  // namespace

std::optional<std::vector<ObjectInfo>> SortedListingStash::take(
    const std::string& prefix, const std::optional<std::string>& delimiter,
    const std::optional<std::string>& startAfter) {
  if (!startAfter) return std::nullopt;
  std::lock_guard lock(mutex_);
  std::string key = stashKey(prefix, delimiter, *startAfter);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return std::nullopt;
  std::optional<std::vector<ObjectInfo>> result;
  // Moved out, not copied; the caller hands the listing back through keep for a further page.
  if (it->expiresMs > clock_.nowMs()) result = std::move(it->sorted);
  entries_.erase(it);
  return result;
}

void SortedListingStash::keep(const std::string& prefix, const std::optional<std::string>& delimiter,
                              const ListPage& page, std::vector<ObjectInfo> sorted) {
  // A last page has no successor that would ask for the listing.
  if (!page.truncated || !page.nextStartAfter) return;
  std::lock_guard lock(mutex_);
  int64_t now = clock_.nowMs();
  entries_.remove_if([now](const Entry& e) { return e.expiresMs <= now; });
  while (entries_.size() >= 4)
    entries_.pop_front();
  std::string key = stashKey(prefix, delimiter, *page.nextStartAfter);
  entries_.remove_if([&](const Entry& e) { return e.key == key; });
  entries_.push_back(Entry{key, std::move(sorted), now + kLifetimeMs});
}

}  // namespace ombrel::storage
