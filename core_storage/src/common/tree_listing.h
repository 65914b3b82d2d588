#pragma once

#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// One child of a folder as a file-like store lists it.
struct TreeEntry {
  bool isFolder = false;
  std::string path;                // key form, a folder without its trailing "/"
  std::optional<ObjectInfo> info;  // files only
  std::optional<bool> hasContent;  // folders: whether the store says it holds something

  std::string sortKey() const { return isFolder ? path + "/" : path; }
};

// The text before the last "/" of a prefix ("" when there is none).
std::string folderOfPrefix(std::string_view prefix);

// One page cut from a list sorted by compareObjectKeys.
ListPage pageOfSorted(const std::vector<ObjectInfo>& sorted, const std::optional<std::string>& delimiter,
                      int maxKeys, const std::string& prefix, const std::optional<std::string>& startAfter);

// Walks a folder tree depth first in key order for stores that list one folder at a time. A few
// folder listings run ahead of the consumer; an unfinished walk is kept for a minute so that the
// next page goes on where the last one stopped.
class TreeLister {
 public:
  using Children = std::function<std::vector<TreeEntry>(const std::string& folder)>;

  explicit TreeLister(Children children, Clock& clock = SystemClock::instance());
  ~TreeLister();

  ListPage list(const std::string& prefix, const std::optional<std::string>& delimiter, int maxKeys,
                const std::optional<std::string>& startAfter);

  static constexpr size_t kLookAhead = 4;
  static constexpr int64_t kStashLifetimeMs = 60'000;

 private:
  class Walk;
  struct Stashed {
    std::string key;
    std::shared_ptr<Walk> walk;
    int64_t expiresMs;
  };
  void keep(const std::string& key, std::shared_ptr<Walk> walk);

  Children children_;
  Clock& clock_;
  std::mutex mutex_;
  std::list<Stashed> stash_;
};

// Keeps a whole sorted listing between pages for stores that list a subtree in one request.
class SortedListingStash {
 public:
  explicit SortedListingStash(Clock& clock = SystemClock::instance()) : clock_(clock) {}

  std::optional<std::vector<ObjectInfo>> take(const std::string& prefix,
                                              const std::optional<std::string>& delimiter,
                                              const std::optional<std::string>& startAfter);
  void keep(const std::string& prefix, const std::optional<std::string>& delimiter, const ListPage& page,
            std::vector<ObjectInfo> sorted);

  static constexpr int64_t kLifetimeMs = 60'000;

 private:
  struct Entry {
    std::string key;
    std::vector<ObjectInfo> sorted;
    int64_t expiresMs;
  };
  Clock& clock_;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace ombrel::storage
