#pragma once

// The verdicts of a check of dropped files: every judged file with the engine's outcome, in seven classes,
// ticked or not, as a folder tree or a flat sorted list under a name filter. Mutated in place on the UI
// thread; the trees, sorted lists and rows are caches rebuilt after a change. The entries live in one
// store: a pointer to one holds until the next change, as the caches do.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "features/cleanup/engine/free_space_engine.h"

namespace ombrel::cleanup {

using library::FreeItem;
using library::FreeReason;

// In the order of the screen's sections.
enum class CheckClass { notBackedUp, changed, bucketBad, libraryTrash, waiting, cantTell, safe };
inline constexpr int kCheckClassCount = 7;
inline constexpr CheckClass kCheckClasses[kCheckClassCount] = {
    CheckClass::notBackedUp, CheckClass::changed,  CheckClass::bucketBad, CheckClass::libraryTrash,
    CheckClass::waiting,     CheckClass::cantTell, CheckClass::safe};

enum class CheckSort { folder, size, name };
enum class BackUpTarget { library, files, leaveOut };

std::string_view classLabel(CheckClass c);
std::string_view classExplanation(CheckClass c);
// "CheckClass.safe": the key of a class's root node.
std::string classKey(CheckClass c);
std::string_view sortLabel(CheckSort s);
std::string_view targetLabel(BackUpTarget t);

CheckClass classOf(std::optional<FreeReason> reason);

// Lower case for the name filter and the name sort (Unicode, not only ASCII).
std::string lowerText(std::string_view text);
std::string baseNameOf(std::string_view path);
std::string parentOf(std::string_view path);

bool isMediaPath(std::string_view path);
std::vector<BackUpTarget> offeredTargets(std::string_view path);
BackUpTarget defaultTarget(std::string_view path);

struct CheckNode;

struct CheckEntry {
  // The run's own outcome, not a copy: the book keeps the run it came in, and a moved file's record keeps
  // it too, so undo outlives the book. The texts below are views into what this pointer keeps alive.
  std::shared_ptr<const FreeOutcome> outcome;
  std::string_view root;
  std::string_view name;
  std::string_view lowerName;
  // Taken from the outcome as it comes in: the walks over every entry then never reach the outcome.
  int64_t bytes = 0;
  CheckClass verdict = CheckClass::cantTell;
  // Passed and not moved: a move may take it.
  bool movable = false;
  bool uploading = false;
  // The user's tick, kept by the book across a check of the same file again.
  bool ticked = true;
  // The book's number for the folder that holds it.
  uint32_t folder = 0;
  // The folder of the class's tree that lists it, while the book holds that tree.
  mutable CheckNode* node = nullptr;

  const std::string& path() const { return outcome->item.path; }
  int64_t size() const { return bytes; }
  CheckClass checkClass() const { return uploading ? CheckClass::waiting : verdict; }
};

struct CheckNode {
  std::string key;
  std::string path;
  std::string name;
  CheckNode* parent = nullptr;
  std::vector<std::unique_ptr<CheckNode>> children;
  std::vector<const CheckEntry*> entries;
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t ticked = 0;
  bool hidden = false;

  bool shown() const { return !name.empty() && !hidden; }
  // Shown folders above this one.
  int depth() const;
};

struct CheckFolderRow {
  const CheckNode* node = nullptr;
};
struct CheckFileRow {
  const CheckEntry* entry = nullptr;
  int depth = 0;
};
using CheckRow = std::variant<CheckFolderRow, CheckFileRow>;

struct MovedFile {
  CheckEntry entry;
  std::optional<std::string> trashPath;
  bool sizeConfirmed = false;
};

struct EmptyFolder {
  std::string path;
  std::string root;
  bool operator==(const EmptyFolder&) const = default;
};

struct MoveSummary {
  std::vector<MovedFile> moved;
  std::vector<EmptyFolder> emptyFolders;
  std::optional<std::string> undoNote;
  int stayed = 0;

  int64_t bytes() const;
  int unconfirmedCount() const;
};

// What the walk of a drop left out, and the folders it walked.
struct DroppedFiles {
  std::vector<FreeItem> files;
  std::vector<std::string> system;
  std::vector<std::string> links;
  std::vector<std::string> packages;
  std::vector<std::string> unreadable;
  std::vector<std::string> folders;
};

class CheckBook {
 public:
  CheckBook() = default;
  CheckBook(const CheckBook&) = delete;
  CheckBook& operator=(const CheckBook&) = delete;

  // Queries.
  const std::vector<const CheckEntry*>& entriesOf(CheckClass c) const;
  int64_t countOf(CheckClass c) const { return static_cast<int64_t>(entriesOf(c).size()); }
  int64_t bytesOf(CheckClass c) const;
  std::vector<const CheckEntry*> allEntries() const;
  const CheckEntry* entryAt(const std::string& path) const;
  int64_t size() const { return static_cast<int64_t>(entries_.size()); }
  bool isTicked(const std::string& path) const;
  std::vector<FreeItem> tickedItems() const;
  int64_t readBackEarlierCount() const;
  int64_t shownCount(CheckClass c) const;
  const std::vector<const CheckEntry*>& sortedEntries(CheckClass c, CheckSort s) const;
  const CheckNode& treeOf(CheckClass c) const;
  const std::vector<CheckRow>& rowsOf(CheckClass c) const;
  bool isOpen(const CheckNode& node, CheckClass c) const;
  bool isEmpty() const;
  bool isFlat() const;
  bool filterSet() const { return !trimmedFilter().empty(); }
  int64_t leftOutCount() const;

  BackUpTarget targetOf(const std::string& path) const;
  std::vector<const CheckEntry*> backUpEntries(const std::vector<CheckClass>& classes) const;
  std::vector<const CheckEntry*> sameContent(const CheckEntry& entry) const;
  int64_t filesUnderCount(const std::string& folder) const;
  // Every file of a folder's subtree: its own files first, then each sub-folder's, depth first.
  std::vector<std::string> subtreePaths(const CheckNode& node) const;

  // Changes.
  // The run's outcomes move into the book.
  void recordRun(FreeRunResult run, const DroppedFiles* walk = nullptr);
  std::vector<MovedFile> applyMove(const FreeRunResult& move);
  void restoreMoved(const std::vector<MovedFile>& files);
  void markUploading(const std::vector<std::string>& paths, bool uploading = true);
  void setTicked(const std::vector<std::string>& paths, bool tick);
  // Every safe file at once, as setTicked of their paths without looking each one up.
  void tickEverySafe(bool tick);
  void setTargets(const std::vector<std::string>& paths, BackUpTarget target);
  void toggleOpen(const CheckNode& node, CheckClass c);
  void toggleFold(CheckClass c);
  void setSort(CheckSort s);
  void setFilter(std::string text);
  void invalidate();
  void recount();

  CheckSort sort() const { return sort_; }
  const std::string& filter() const { return filter_; }
  int64_t tickedCount() const { return tickedCount_; }
  int64_t tickedBytes() const { return tickedBytes_; }
  bool isCollapsed(CheckClass c) const { return collapsed_.count(c) > 0; }
  const std::set<std::string, std::less<>>& roots() const { return roots_; }
  const std::set<std::string>& systemFiles() const { return systemFiles_; }
  const std::set<std::string>& links() const { return links_; }
  const std::set<std::string>& packages() const { return packages_; }
  const std::set<std::string>& unreadable() const { return unreadable_; }

 private:
  struct Kept;

  std::string trimmedFilter() const;
  // Takes in the kept outcomes, each after the one before; an earlier entry of the same path keeps its
  // place and tick. The root is the given one, else the item's own, else the earlier entry's, else the
  // file's folder. A stopped verdict replaces no earlier one where stoppedKeepsEarlier.
  void storeOutcomes(const std::shared_ptr<Kept>& kept, const std::vector<std::string_view>* roots,
                     bool stoppedKeepsEarlier);
  std::optional<uint32_t> placeOf(std::string_view path) const;
  uint32_t folderIdOf(std::string_view folder);
  void setTick(CheckEntry& entry, bool tick);
  void removeEntries(const std::unordered_set<std::string_view>& paths);
  void buildByClass() const;
  CheckNode* nodeFor(CheckNode& classRoot, std::unordered_map<std::string_view, CheckNode*>& made,
                     std::string_view folder, std::string_view root) const;
  void collectPaths(const CheckNode& node, std::vector<std::string>& into) const;

  // Insertion-ordered, in one store; a replaced entry keeps its place.
  std::vector<CheckEntry> entries_;
  // Each entry's path hash beside its place in the store, in order: a look-up is a binary search, and a
  // run goes in by a sort of its own keys and one merge, with no allocation per entry.
  using Key = std::pair<uint64_t, uint32_t>;
  std::vector<Key> index_;
  std::set<std::string, std::less<>> roots_;
  // Every folder that held a file, numbered as it first came; the keys view the texts.
  std::deque<std::string> folderTexts_;
  std::unordered_map<std::string_view, uint32_t> folderIds_;
  uint32_t lastFolder_ = 0;
  std::map<std::string, BackUpTarget> targets_;
  std::set<std::string> systemFiles_;
  std::set<std::string> links_;
  std::set<std::string> packages_;
  std::set<std::string> unreadable_;

  mutable std::optional<std::array<std::vector<const CheckEntry*>, kCheckClassCount>> byClass_;
  mutable std::optional<std::unordered_map<std::string, std::vector<const CheckEntry*>>> byContent_;
  mutable std::optional<std::unordered_map<std::string, int64_t>> filesUnder_;
  mutable std::map<CheckClass, std::unique_ptr<CheckNode>> trees_;
  mutable std::map<std::pair<CheckClass, CheckSort>, std::vector<const CheckEntry*>> sorted_;
  mutable std::map<CheckClass, std::vector<CheckRow>> rows_;
  std::map<std::string, bool> openOverrides_;
  std::set<CheckClass> collapsed_;
  CheckSort sort_ = CheckSort::folder;
  std::string filter_;
  int64_t tickedCount_ = 0;
  int64_t tickedBytes_ = 0;
};

// The base name of the entry's root, then "/" and the folder below the root when the file lies deeper.
std::string folderText(const CheckEntry& entry);

}  // namespace ombrel::cleanup
