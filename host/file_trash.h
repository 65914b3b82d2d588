#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core_base/src/clock.h"

namespace ombrel {

// What one move answers: `moved`, and either the place in the trash or the reason it did not happen.
struct TrashOutcome {
  bool moved = false;
  std::optional<std::string> code;
  std::optional<int> errorNumber;
  std::optional<std::string> path;
  std::optional<bool> confirmed;

  static TrashOutcome refused(std::string code, std::optional<int> errorNumber = std::nullopt) {
    TrashOutcome outcome;
    outcome.code = std::move(code);
    outcome.errorNumber = errorNumber;
    return outcome;
  }
};

// Moves files in and out of the desktop trash (home trash under $XDG_DATA_HOME/Trash, `.Trash/$uid` or
// `.Trash-$uid` at the top of other volumes), each move confined to a root folder the caller names.
// Each move resolves its folders once and then acts on their open descriptors, never following a link
// below the root, so a folder swapped for a link while it runs cannot lead it elsewhere.
// Blocking: run it off the main thread.
class FileTrash {
 public:
  // The top folder of the volume that holds `folder` (an existing, resolved folder).
  using TopFolderFinder = std::function<std::string(const std::string& folder)>;

  // `homeTrash` empty: $XDG_DATA_HOME/Trash (or ~/.local/share/Trash) read now.
  explicit FileTrash(std::string homeTrash = {}, TopFolderFinder topFolder = volumeTopFolder,
                     const Clock& clock = SystemClock::instance());

  TrashOutcome trash(const std::string& path, const std::string& root) const;
  TrashOutcome putBack(const std::string& path, const std::string& from, const std::string& root) const;
  TrashOutcome trashEmptyFolder(const std::string& path, const std::string& root) const;

  // Whether the current user may write at `path`; false when it does not exist.
  static bool canWrite(const std::string& path);

  // The top folder of the mount that holds `folder`: the last ancestor on the same device.
  static std::string volumeTopFolder(const std::string& folder);
  static std::string homeTrashFromEnvironment();

  // The text part of the root guard: `path` lies strictly below `root` and has no ".." component. Names
  // compare byte for byte: two spellings of one accented name are two different folders on disk.
  static bool textuallyInside(const std::string& path, const std::string& root);

  const std::string& homeTrash() const { return homeTrash_; }

 private:
  std::string homeTrash_;
  TopFolderFinder topFolder_;
  const Clock& clock_;
};

}  // namespace ombrel
