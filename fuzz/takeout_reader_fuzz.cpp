/*
 * Turns fuzz bytes into one or two in-memory exports and runs the takeout reader's naming and
 * grouping code over them. The archives are built first, then the name helpers are tried on each
 * kept path, and last the whole set is grouped into a library whose references are checked back
 * against those same archives. A broken rule aborts, which the fuzzer reports as a crash.
 */
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core_chats/src/archive/export_archive.h"
#include "features/takeout/reader/takeout_reader.h"

using namespace ombrel;

namespace {

// An export held in memory: the first line names it, each other line is "path<TAB>bytes".
class LinesArchive final : public chats::ExportArchive {
 public:
  explicit LinesArchive(std::string_view text) {
    size_t start = 0;
    bool first = true;
    // With <= a text ending in a newline still yields one last empty line; the break below ends
    // the loop once no newline is left.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      std::string_view line =
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (first) {
        name_ = line;
        first = false;
      } else {
        // Without a tab, npos makes the whole line the path and the entry holds no bytes.
        size_t tab = line.find('\t');
        std::string path(line.substr(0, tab));
        std::string bytes(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
        // Only a path that cleaning leaves unchanged is kept, and the first of duplicates wins, so
        // paths_ and files_ hold the same entries.
        if (auto clean = chats::cleanEntryPath(path); clean && *clean == path && !files_.contains(path)) {
          paths_.push_back(path);
          files_[path] = bytes;
        }
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const std::string& path() const override { return name_; }
  const std::string& name() const override { return name_; }
  const std::vector<std::string>& paths() const override { return paths_; }
  int64_t sizeOf(const std::string& path) const override {
    auto it = files_.find(path);
    return it == files_.end() ? 0 : static_cast<int64_t>(it->second.size());
  }
  std::optional<std::string> localPath(const std::string&) const override { return std::nullopt; }
  // Delivers the entry in a single chunk, even when it is empty; an unknown path throws instead of
  // calling the sink.
  void openRead(const std::string& path, const chats::ChunkSink& sink) const override {
    auto it = files_.find(path);
    if (it == files_.end()) throw chats::ChatFileError("not in the export", path);
    sink(ByteView(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()));
  }

 private:
  std::string name_;
  std::vector<std::string> paths_;
  std::map<std::string, std::string> files_;
};

// The range test must come first, since ref.archive is used as an index right after it.
bool holds(const takeout::TakeoutLibrary& library, const takeout::EntryRef& ref) {
  if (ref.archive < 0 || ref.archive >= static_cast<int>(library.archives.size())) return false;
  const auto& paths = library.archives[size_t(ref.archive)]->paths();
  return std::find(paths.begin(), paths.end(), ref.entry) != paths.end();
}

}  // namespace

// Entry lists as a hostile export may hold them: placing and classifying fails only with the no-photos
// problem, every item and sidecar points into its archive, and edited names never map to themselves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first blank line parts two exports: "a\nx\tAB\n\nb\ny\tC" splits at 6, so the second
  // starts at 8 and is named "b". Further blank lines stay inside the second.
  size_t split = text.find("\n\n");
  std::vector<std::shared_ptr<chats::ExportArchive>> archives;
  archives.push_back(std::make_shared<LinesArchive>(text.substr(0, split)));
  if (split != std::string_view::npos)
    archives.push_back(std::make_shared<LinesArchive>(text.substr(split + 2)));
  for (const auto& archive : archives) {
    for (const std::string& path : archive->paths()) {
      // For a path without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is
      // the name.
      std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
      if (auto original = takeout::originalOfEdited(name); original && *original == name) std::abort();
      if (auto title = takeout::albumTitle(archives, takeout::EntryRef{0, path}); title && title->empty())
        std::abort();
    }
  }
  try {
    takeout::TakeoutLibrary library = takeout::libraryOf(archives);
    int64_t total = 0;
    for (const auto& folder : library.folders) {
      if (folder.items.empty() || folder.title.empty()) std::abort();
      for (const auto& item : folder.items) {
        if (!holds(library, item.ref) || (item.sidecar && !holds(library, *item.sidecar))) std::abort();
        total += item.size;
      }
    }
    if (library.editedSkipped < 0 || total < 0) std::abort();
  } catch (const takeout::TakeoutProblem& problem) {
    // Any other exception type is not caught here and ends the run as a crash.
    if (problem.message() != takeout::kNoPhotos) std::abort();
  }
  return 0;
}
