#pragma once

// Stored files leaving the library as plain copies: saved into a folder the person picks, or opened with
// another application. Copies made for other applications live only in the opened folder, which the lock
// sweeps empty.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ui/file_error_text.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_sync/src/db/file_details.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/actions/action_notices.h"
#include "features/library/actions/video_trim.h"
#include "features/library/fetcher/open_elsewhere.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::library {

// One line of the "Open with" dialog.
struct AppOption {
  std::string name;
  std::string path;
  std::optional<std::string> note;
  bool operator==(const AppOption&) const = default;
};

// The desktop's folder picker and the app's own "Open with" dialog; tests script them.
class HandOutPrompts {
 public:
  virtual ~HandOutPrompts() = default;
  // The chosen folder, none when closed; throws when no picker can be shown.
  virtual QCoro::Task<std::optional<std::filesystem::path>> pickFolder(QObject* context,
                                                                       std::string title) = 0;
  // The chosen option's path, none when dismissed.
  virtual QCoro::Task<std::optional<std::string>> chooseApp(QObject* context, std::string title,
                                                            std::vector<AppOption> options) = 0;
};

// Neither the desktop's chooser nor Qt's own could be shown; its text is the sentence the person sees.
class FolderChooserUnavailable : public std::runtime_error {
 public:
  FolderChooserUnavailable() : std::runtime_error(kFolderChooserUnavailable) {}
};

// A photo whose edit a newer version wrote cannot be rendered here; it never goes out unedited.
class EditedPhotoUnavailable : public std::runtime_error {
 public:
  EditedPhotoUnavailable() : std::runtime_error("EditedPhotoUnavailable") {}
};

struct HandOutParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  // Reads stored edits, so export and open-with tell an edited photo as every other hand-out does.
  std::shared_ptr<const media::PhotoEditCodec> edits;
  std::shared_ptr<MediaFetcher> fetcher;
  // The application's cache folder; copies for other applications go to its opened folder.
  std::filesystem::path cacheDir;
  std::shared_ptr<OpenElsewhere> apps;
  std::shared_ptr<HandOutPrompts> prompts;
  std::shared_ptr<ActionNotices> notices;
  // Whether exports carry XMP sidecars (the device setting).
  std::function<bool()> sidecars;
  // A video exported alone first goes through the trim screen; without these it is saved whole.
  ChannelRegistry* channels = nullptr;
  std::shared_ptr<TrimScreens> trimScreens;
};

inline constexpr const char* kNoAppTookIt = "No app took this file. Export saves it to a folder instead.";

class FileHandOut : public std::enable_shared_from_this<FileHandOut> {
 public:
  // Throws without `db` or `edits`.
  explicit FileHandOut(HandOutParts parts);

  QCoro::Task<> exportFiles(QObject* context, std::vector<std::string> ids);
  QCoro::Task<> openElsewhere(QObject* context, std::string id);

  // The "Open with" options, one per app in the host's order.
  static std::vector<AppOption> appOptions(const std::vector<AppChoice>& apps);

 private:
  // The lone video's trim step: the saved path, none when nothing was saved (cancelled, or a trim failure
  // already told). Other errors fail the item.
  QCoro::Task<std::optional<std::filesystem::path>> exportTrimmed(QObject* context,
                                                                  std::filesystem::path file,
                                                                  std::filesystem::path folder,
                                                                  std::string name, bool sidecars,
                                                                  std::function<void()> hideProgress);
  // The photo's motion clip next to it in the folder; failures are only logged.
  QCoro::Task<> exportMotionClip(std::string id, std::filesystem::path folder);

  HandOutParts parts_;
};

// Who a new copy is for. One saved into a folder the person chose is theirs like any file a program
// makes there (0666 less the umask, as cp gives); a decrypted copy in the app's own cache stays this
// user's alone (0600).
enum class CopyReach { chosenFolder, appCache };

// Copies `source` to a free name in `folder` (see freeNameIn) without leaving part of a file behind on
// failure; gives the path written. Blocking.
std::filesystem::path copyInto(const std::filesystem::path& source, const std::filesystem::path& folder,
                               const std::string& name, bool sidecars, CopyReach reach);

// Whether a file goes out only as a render of its edit: a photo with an edit this build reads, or with one
// from a newer version that it cannot read (and so does not go out). An edit that changes nothing reads as
// none. Export, open-with, the hand-off and drag out all decide by this.
bool isEditedPhoto(const sync::db::FileDetails& details);

// Fills `target`, a file just created empty, with the bytes of `source` and flushes it to the disk. Blocking.
void copyOver(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace ombrel::library
