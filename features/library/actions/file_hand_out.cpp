/*
 * Brings library files out as plain files: exported to a folder the person picks, or opened in
 * another app. Both ways read the file's row on a worker, fetch the original under a hold, then
 * copy it or, for an edited photo, write a render at a free name. exportFiles goes through its ids
 * one at a time and can add sidecars, a trim for a lone video and the motion clip; openElsewhere
 * makes one copy in the opened folder and hands it on. Shared run states link the toasts' Cancel
 * to the work.
 */
#include "features/library/actions/file_hand_out.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_base/src/json.h"
#include "core_media/src/media_metadata.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/file_details.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/library/actions/edited_render.h"
#include "features/library/actions/local_names.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_download.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

const ScopedLog kHandOutLog("export");

// Outside the coroutine: GCC 12 mis-builds text literals in a coroutine's frame.
void logNoChooser() {
  kHandOutLog.w("no folder chooser opened for the export");
}

// The fraction is cut, not rounded: 0.999 gives "Saving, 99%", and no fraction gives "Saving...".
std::string percentText(const std::string& head, const std::optional<double>& fraction) {
  if (!fraction) return head + "...";
  return head + ", " + std::to_string(static_cast<int>(*fraction * 100)) + "%";
}

std::string nameOf(const sync::db::FileRow& row, const fs::path& downloaded) {
  if (row.fileName() && !row.fileName()->empty()) return *row.fileName();
  return downloaded.filename().string();
}

// Holds an original in the cache for one use and lets go exactly once.
class OriginalHold {
 public:
  OriginalHold(MediaFetcher& fetcher, std::string id) : fetcher_(fetcher), id_(std::move(id)) {
    fetcher_.holdOriginal(id_);
  }
  ~OriginalHold() { letGo(); }
  OriginalHold(const OriginalHold&) = delete;
  OriginalHold& operator=(const OriginalHold&) = delete;
  // `held_` makes a second call, the destructor's among them, do nothing; openElsewhere can let go
  // early this way.
  void letGo() {
    if (held_) fetcher_.releaseOriginal(id_);
    held_ = false;
  }

 private:
  MediaFetcher& fetcher_;
  std::string id_;
  bool held_ = true;
};

// The state one export shares with its progress toast.
struct ExportRun {
  size_t count = 0;
  size_t item = 0;
  std::optional<double> fraction;
  bool cancelled = false;
  // Set while a fetch is on; only then does Cancel have a download to stop.
  std::optional<std::string> downloading;
  std::shared_ptr<ProgressToast> toast;

  std::string text() const {
    if (count > 1) return "Saving " + std::to_string(item) + " of " + std::to_string(count);
    return percentText("Saving", fraction);
  }
};

bool writeSidecarFile(const fs::path& target, const std::optional<std::string>& metaJson) {
  try {
    if (!metaJson) return false;
    auto json = parseJson(*metaJson);
    if (!json || !json->is_object()) return false;
    auto metadata = media::MediaMetadata::fromJson(*json);
    fs::path path = target;
    path += ".xmp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Sidecar::xmpFor(metadata);
    out.flush();
    if (!out) throw std::runtime_error("sidecar write failed");
    return true;
  } catch (...) {
    kHandOutLog.w("sidecar not written", std::current_exception());
    return false;
  }
}

// Builds the closing text from the counts. Five asked, stopped after three with none failed gives
// "Stopped, 3 of 5 saved."; sidecar and rotation notes follow as sentences of their own.
std::string exportSummary(const ExportRun& run, int saved, int failed, const std::exception_ptr& firstFailure,
                          int withoutSidecar, int rotationLost) {
  std::vector<std::string> parts;
  std::string failure;
  if (failed > 0)
    failure = std::to_string(failed) + " failed (" + storage::errorMessage(firstFailure, "export them") + ")";
  const std::string total = std::to_string(run.count);
  if (run.cancelled) {
    std::string head = "Stopped, " + std::to_string(saved) + " of " + total + " saved";
    parts.push_back(failed > 0 ? head + "; " + failure : head + ".");
  } else {
    std::string head = countLabel(saved, "item", "items") + " exported";
    parts.push_back(failed > 0 ? head + "; " + failure : head + ".");
  }
  if (withoutSidecar > 0)
    parts.push_back(std::to_string(withoutSidecar) + " without a sidecar, it could not be written.");
  if (rotationLost > 0)
    parts.push_back(std::to_string(rotationLost) +
                    " left without their rotation: the file itself does not change. Write XMP sidecars in "
                    "Settings carries it.");
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : " ") + part;
  return text;
}

// Copies all of `in` to `out` as the kernel allows: a shared extent, an in-kernel copy, or reads and writes.
// Gives 0 or the errno of the failure.
int copyFileData(int in, int out) {
  // A clone takes the whole file in one step; where the file system refuses it, the loop below
  // copies from the start.
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  bool kernelCopy = true;
  for (;;) {
    ssize_t copied = -1;
    if (kernelCopy) {
      // Null offsets use and advance the descriptors' own positions, so a change to read and write
      // midway goes on from the same byte. One call moves at most 64 MiB.
      copied = ::copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0);
      // These errors say that this kind of copy is not to be had here, so they switch the method;
      // others end the copy.
      if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
    } else {
      char buffer[1 << 16];
      copied = ::read(in, buffer, sizeof buffer);
      // Repeats until the whole chunk is out, as a write may take less than asked; an interrupted
      // one is tried again.
      for (ssize_t written = 0; copied > 0 && written < copied;) {
        ssize_t step = ::write(out, buffer + written, static_cast<size_t>(copied - written));
        if (step < 0 && errno != EINTR) return errno;
        if (step > 0) written += step;
      }
    }
    if (copied == 0) return 0;
    if (copied < 0 && errno != EINTR) return errno;
  }
}

// A file's row and whether it goes out only as a render, with what the render reads. Blocking.
struct HandOutFile {
  std::optional<sync::db::FileRow> row;
  // True only with `details` set, so code that has tested it may dereference them.
  bool edited = false;
  std::optional<sync::db::FileDetails> details;
};

// The rendered copy's name: the original's, as a JPEG.
std::string renderedName(const sync::db::FileRow& row, const fs::path& file) {
  return fs::path(nameOf(row, file)).stem().string() + ".jpg";
}

// The mode a new copy is created with; the kernel takes the umask off.
mode_t modeFor(CopyReach reach) {
  // With the common umask 022, 0666 becomes 0644 in the chosen folder; a cached copy is for its
  // owner alone.
  return reach == CopyReach::chosenFolder ? 0666 : 0600;
}

// A new file of the render's bytes at a free name in `folder`; nothing is left of it on failure.
fs::path writeRendered(const Bytes& bytes, const fs::path& folder, const std::string& name, bool sidecars,
                       CopyReach reach) {
  for (;;) {
    fs::path target = freeNameIn(folder, name, sidecars);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeFor(reach));
    if (out < 0) {
      // Another file took the name between the search and the open, so the search starts again.
      if (errno == EEXIST) continue;
      throw fs::filesystem_error("write failed", target, std::error_code(errno, std::generic_category()));
    }
    size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
      const ssize_t step = ::write(out, bytes.data() + written, bytes.size() - written);
      if (step < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      written += size_t(step);
    }
    // close can report a write error that the calls before it did not.
    if (::close(out) != 0 && !error) error = errno;
    if (error) {
      std::error_code ignored;
      fs::remove(target, ignored);
      throw fs::filesystem_error("write failed", target, std::error_code(error, std::generic_category()));
    }
    return target;
  }
}

// The sidecar of a render: its pixels stand upright and turned already.
std::optional<std::string> renderedMetaJson(const std::optional<std::string>& metaJson) {
  if (!metaJson) return metaJson;
  auto json = parseJson(*metaJson);
  // Text that is not an object goes back as it is; writeSidecarFile then gives false for it.
  if (!json || !json->is_object()) return metaJson;
  (*json)["orientation"] = 1;
  json->erase("quarterTurns");
  return compactJson(*json);
}

HandOutFile handOutFileOf(sync::db::LibraryDb& db, const media::PhotoEditCodec& edits,
                          const std::string& id) {
  HandOutFile file{sync::db::fileById(db, id), false, std::nullopt};
  if (!file.row) return file;
  // Memberships play no part here: an empty list spares reading them.
  file.details = sync::db::detailsOf(db, file.row, std::vector<std::string>{}, edits);
  file.edited = file.details && isEditedPhoto(*file.details);
  return file;
}

// The optional is emptied too, so a second call removes nothing.
void dropCopyAt(std::optional<fs::path>& copy) {
  if (copy) removeQuietly(*copy);
  copy.reset();
}

}  // namespace

// Claims a free name, copies, and gives the path it really got, which can differ from `name`. On
// failure the partial copy is removed and the error thrown.
fs::path copyInto(const fs::path& source, const fs::path& folder, const std::string& name, bool sidecars,
                  CopyReach reach) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw fs::filesystem_error("copy failed", source, std::error_code(errno, std::generic_category()));
  for (;;) {
    fs::path target = freeNameIn(folder, name, sidecars);
    // The name is claimed atomically, so a file that appeared meanwhile is never overwritten.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeFor(reach));
    if (out < 0) {
      // Nothing has been read from `in` yet, so the next round can use it as it stands.
      if (errno == EEXIST) continue;
      // Saved before ::close, which may change errno.
      const int error = errno;
      ::close(in);
      throw fs::filesystem_error("copy failed", target, std::error_code(error, std::generic_category()));
    }
    const int error = copyFileData(in, out);
    const int closed = ::close(out) == 0 ? 0 : errno;
    ::close(in);
    if (error || closed) {
      std::error_code ignored;
      fs::remove(target, ignored);
      throw fs::filesystem_error("copy failed", source, target,
                                 std::error_code(error ? error : closed, std::generic_category()));
    }
    return target;
  }
}

// Overwrites a file that is there already: without O_CREAT a missing one is an error. It returns
// only after fsync has put the data on the disk.
void copyOver(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw fs::filesystem_error("copy failed", source, std::error_code(errno, std::generic_category()));
  // Never through a link put in the file's place.
  int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    throw fs::filesystem_error("copy failed", target, std::error_code(error, std::generic_category()));
  }
  int error = copyFileData(in, out);
  if (!error && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  if (error)
    throw fs::filesystem_error("copy failed", source, target,
                               std::error_code(error, std::generic_category()));
}

// An edit from a newer version counts too, so that it meets EditedPhotoUnavailable and does not go
// out as the untouched original. A video with an edit does not count, as its type is not image/.
bool isEditedPhoto(const sync::db::FileDetails& details) {
  return (details.edit.has_value() || details.editFromNewerVersion) && details.mime.starts_with("image/");
}

// The index and the codec are needed to look up a file, so their absence is refused early.
// Prompts, apps, sidecars and the trim parts may be missing; they are tested before use.
FileHandOut::FileHandOut(HandOutParts parts) : parts_(std::move(parts)) {
  if (!parts_.db || !parts_.edits)
    throw std::invalid_argument("FileHandOut needs the index and an edit codec");
}

std::vector<AppOption> FileHandOut::appOptions(const std::vector<AppChoice>& apps) {
  std::vector<AppOption> options;
  for (const auto& app : apps)
    options.push_back({app.name, app.path, std::nullopt});
  return options;
}

// Ends quietly when no folder is chosen. From there on, one item's failure is counted and the loop
// goes on; only the first error is kept for the summary.
QCoro::Task<> FileHandOut::exportFiles(QObject* context, std::vector<std::string> ids) {
  auto self = shared_from_this();
  if (!parts_.prompts || ids.empty()) co_return;
  std::optional<fs::path> folder;
  try {
    auto pick = parts_.prompts->pickFolder(context, "Export to folder");
    folder = co_await std::move(pick);
    // Nothing is ever written relative to the process's working folder.
    std::error_code error;
    // is_directory gets an error code and so does not throw itself; a relative path or a folder
    // that is gone ends in the general catch below.
    if (folder && (!folder->is_absolute() || !fs::is_directory(*folder, error)))
      throw std::runtime_error("export folder unusable");
  } catch (const FolderChooserUnavailable& error) {
    logNoChooser();
    parts_.notices->toast(error.what(), true);
    co_return;
  } catch (...) {
    kHandOutLog.w("export target unavailable", std::current_exception());
    parts_.notices->toast(storage::errorMessage(std::current_exception(), "open the export folder"), true);
    co_return;
  }
  if (!folder) co_return;
  // Asked once, so that a setting changed midway does not split the export.
  const bool sidecars = parts_.sidecars && parts_.sidecars();
  auto run = std::make_shared<ExportRun>();
  run->count = ids.size();
  // The run owns the toast and the toast owns these callbacks, so they hold the run weakly; a
  // strong pointer would close a circle.
  std::weak_ptr<ExportRun> weakRun = run;
  auto fetcher = parts_.fetcher;
  run->toast = ProgressToast::start(
      [weakRun] {
        auto live = weakRun.lock();
        return live ? live->text() : std::string();
      },
      ToastAction{"Cancel", [weakRun, fetcher] {
                    auto live = weakRun.lock();
                    if (!live || live->cancelled) return;
                    // Set before the download is cancelled: the loop's catch looks at it to tell
                    // the person's Cancel from a download stopped otherwise.
                    live->cancelled = true;
                    live->toast->dismiss();
                    if (live->downloading) {
                      auto cancel = fetcher->cancelOriginal(*live->downloading);
                      Q_UNUSED(cancel);
                    }
                  }});
  int saved = 0, failed = 0, withoutSidecar = 0, rotationLost = 0;
  std::exception_ptr firstFailure;
  for (const auto& id : ids) {
    if (run->cancelled) break;
    ++run->item;
    run->fraction.reset();
    std::optional<sync::db::FileRow> row;
    fs::path target;
    try {
      auto read =
          onWorker([db = parts_.db, edits = parts_.edits, id] { return handOutFileOf(*db, *edits, id); });
      HandOutFile found = co_await std::move(read);
      row = std::move(found.row);
      // A file gone from the index is neither saved nor failed: of three ids with one gone, the
      // summary counts two.
      if (!row) continue;
      // Checked before the fetch, so nothing is downloaded for a photo that cannot be rendered.
      if (found.edited && found.details->editFromNewerVersion) throw EditedPhotoUnavailable();
      // Lasts to the end of this try block, whichever way it is left, so the cached original stays
      // for the render or copy.
      OriginalHold hold(*fetcher, id);
      run->downloading = id;
      auto fetch = fetcher->original(id, [weakRun](int64_t received, int64_t total) {
        // Without a known total the fraction stays empty, which also avoids a division by zero.
        if (auto live = weakRun.lock(); live && total > 0)
          live->fraction = static_cast<double>(received) / static_cast<double>(total);
      });
      fs::path file = co_await std::move(fetch);
      run->downloading.reset();
      // Cancel may come as the download ends, too late to make it throw.
      if (run->cancelled) break;
      if (found.edited) {
        // A new JPEG of the edit; its sidecar tells of upright pixels.
        auto rendering = renderEditedOriginal(file, *found.details);
        Bytes rendered = co_await std::move(rendering);
        auto write = onWorker(
            [rendered = std::move(rendered), folder = *folder, name = renderedName(*row, file), sidecars] {
              return writeRendered(rendered, folder, name, sidecars, CopyReach::chosenFolder);
            });
        target = co_await std::move(write);
        if (sidecars) {
          auto sidecar = onWorker(
              [target, meta = renderedMetaJson(row->metaJson())] { return writeSidecarFile(target, meta); });
          if (!co_await std::move(sidecar)) ++withoutSidecar;
        }
        ++saved;
        // The render is complete here: the steps below would count a rotation as lost that the
        // pixels already have, and write the sidecar from the unchanged metadata. The motion clip
        // is passed over as well.
        continue;
      }
      // Trimming is offered for a lone video, and only where both the screens and the channel
      // registry are there; in a batch, videos are copied whole.
      if (ids.size() == 1 && row->kind() == "video" && parts_.trimScreens && parts_.channels) {
        auto trimming = exportTrimmed(context, file, *folder, nameOf(*row, file), sidecars,
                                      [run] { run->toast->dismiss(); });
        std::optional<fs::path> saved = co_await std::move(trimming);
        // Nothing saved: the person cancelled, or was told why; no summary follows.
        if (!saved) co_return;
        target = *saved;
      } else {
        auto copy = onWorker([file, folder = *folder, name = nameOf(*row, file), sidecars] {
          return copyInto(file, folder, name, sidecars, CopyReach::chosenFolder);
        });
        target = co_await std::move(copy);
      }
    } catch (const DownloadCancelled&) {
      run->downloading.reset();
      // After Cancel the item is not a failure, so the loop stops without counting it.
      if (run->cancelled) break;
      kHandOutLog.w("export of one item failed", std::current_exception());
      if (!firstFailure) firstFailure = std::current_exception();
      ++failed;
      continue;
    } catch (...) {
      run->downloading.reset();
      kHandOutLog.w("export of one item failed", std::current_exception());
      if (!firstFailure) firstFailure = std::current_exception();
      ++failed;
      continue;
    }
    // Four turns are a full circle: 4 % 4 is 0 and nothing is lost, while 5 leaves one turn
    // untold. With sidecars the rotation is carried there.
    if (!sidecars && row->quarterTurns() % 4 != 0) ++rotationLost;
    const auto kind = row->kind();
    // A row without a kind gets a sidecar too; for other kinds none is tried and none is reported
    // missing.
    if (sidecars && (!kind || *kind == "image" || *kind == "video" || *kind == "raw")) {
      auto write = onWorker([target, meta = row->metaJson()] { return writeSidecarFile(target, meta); });
      if (!co_await std::move(write)) ++withoutSidecar;
    }
    // exportMotionClip keeps its errors to the log, so a lost clip does not change the counts.
    auto clip = exportMotionClip(id, *folder);
    co_await std::move(clip);
    ++saved;
  }
  run->toast->dismiss();
  parts_.notices->toast(exportSummary(*run, saved, failed, firstFailure, withoutSidecar, rotationLost),
                        failed > 0 || withoutSidecar > 0);
}

// Gives the saved path, or none when the person cancelled or a TrimFailed was told in a toast.
// Other errors are thrown, and exportFiles counts them as a failed item.
QCoro::Task<std::optional<fs::path>> FileHandOut::exportTrimmed(QObject* context, fs::path file,
                                                                fs::path folder, std::string name,
                                                                bool sidecars,
                                                                std::function<void()> hideProgress) {
  auto self = shared_from_this();
  hideProgress();
  auto asking = parts_.trimScreens->showTrimScreen(context, "Save", file);
  std::optional<TrimChoice> choice = co_await std::move(asking);
  if (!choice) co_return std::nullopt;
  if (!choice->range) {
    auto copy = onWorker([file, folder, name, sidecars] {
      return copyInto(file, folder, name, sidecars, CopyReach::chosenFolder);
    });
    co_return co_await std::move(copy);
  }
  // The cut copy waits in the opened folder, which the lock sweeps and every start empty.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const fs::path temporary = openedFolder(parts_.cacheDir) / ("handoff-" + std::to_string(micros.count()));
  auto making = onWorker([temporary] { fs::create_directories(temporary); });
  co_await std::move(making);
  auto toast = ProgressToast::start([] { return std::string("Saving..."); });
  std::optional<fs::path> saved;
  std::exception_ptr failure;
  std::optional<std::string> told;
  try {
    auto cutting = trimVideo(*parts_.channels, file, temporary, safeLocalName(name), *choice->range);
    const fs::path written = co_await std::move(cutting);
    // Named after the file the trim wrote, whose name may differ from the one asked.
    auto copy = onWorker([written, folder, sidecars] {
      return copyInto(written, folder, written.filename().string(), sidecars, CopyReach::chosenFolder);
    });
    saved = co_await std::move(copy);
  } catch (const TrimFailed& failed) {
    // The outcome is only noted here, as co_await is not allowed in a catch block and the
    // temporary folder has to go first in each case.
    told = failed.message();
  } catch (...) {
    failure = std::current_exception();
  }
  toast->dismiss();
  auto removing = onWorker([temporary] { removeQuietly(temporary); });
  co_await std::move(removing);
  if (told) parts_.notices->toast(*told, true);
  if (failure) std::rethrow_exception(failure);
  co_return saved;
}

// The clip is found as the photo's "clip" partner; a photo without one ends here. It goes out
// under its own name, without a sidecar.
QCoro::Task<> FileHandOut::exportMotionClip(std::string id, fs::path folder) {
  try {
    auto find = onWorker([db = parts_.db, id]() -> std::optional<sync::db::FileRow> {
      auto clipId = sync::db::partnerId(*db, id, "clip");
      return clipId ? sync::db::fileById(*db, *clipId) : std::nullopt;
    });
    auto row = co_await std::move(find);
    if (!row) co_return;
    OriginalHold hold(*parts_.fetcher, row->id());
    auto fetch = parts_.fetcher->original(row->id());
    fs::path file = co_await std::move(fetch);
    auto copy = onWorker([file, folder, name = nameOf(*row, file)] {
      return copyInto(file, folder, name, false, CopyReach::chosenFolder);
    });
    co_await std::move(copy);
  } catch (...) {
    kHandOutLog.w("exporting a motion clip failed", std::current_exception());
  }
}

// Each way out that hands the copy to no app removes it; after a successful open it stays, since
// the other app reads it from there.
QCoro::Task<> FileHandOut::openElsewhere(QObject* context, std::string id) {
  auto self = shared_from_this();
  if (!parts_.apps) co_return;
  // Turns null when the screen is destroyed during the waits below; then no chooser is asked for.
  QPointer<QObject> screen(context);
  struct OpenRun {
    std::optional<double> fraction;
    bool cancelled = false;
  };
  auto run = std::make_shared<OpenRun>();
  std::weak_ptr<OpenRun> weakRun = run;
  auto fetcher = parts_.fetcher;
  auto toast = ProgressToast::start(
      [weakRun] {
        auto live = weakRun.lock();
        return percentText("Downloading", live ? live->fraction : std::nullopt);
      },
      ToastAction{"Cancel", [weakRun, fetcher, id] {
                    auto live = weakRun.lock();
                    if (!live || live->cancelled) return;
                    live->cancelled = true;
                    auto cancel = fetcher->cancelOriginal(id);
                    Q_UNUSED(cancel);
                  }});
  OriginalHold hold(*fetcher, id);
  std::optional<fs::path> copy;
  try {
    auto read =
        onWorker([db = parts_.db, edits = parts_.edits, id] { return handOutFileOf(*db, *edits, id); });
    HandOutFile found = co_await std::move(read);
    auto& row = found.row;
    if (!row) {
      toast->dismiss();
      co_return;
    }
    if (found.edited && found.details->editFromNewerVersion) throw EditedPhotoUnavailable();
    fs::path file;
    try {
      auto fetch = fetcher->original(id, [weakRun](int64_t received, int64_t total) {
        if (auto live = weakRun.lock(); live && total > 0)
          live->fraction = static_cast<double>(received) / static_cast<double>(total);
      });
      file = co_await std::move(fetch);
    } catch (...) {
      // Taken down before the error is told, so the download toast does not stand beside it.
      toast->dismiss();
      throw;
    }
    toast->dismiss();
    if (run->cancelled) co_return;
    // The one opened folder the lock sweeps empty: decrypted copies live nowhere else. An edited photo
    // opens as its render.
    if (found.edited) {
      auto rendering = renderEditedOriginal(file, *found.details);
      Bytes rendered = co_await std::move(rendering);
      auto make = onWorker([rendered = std::move(rendered), folder = openedFolder(parts_.cacheDir),
                            name = renderedName(*row, file)] {
        fs::create_directories(folder);
        return writeRendered(rendered, folder, name, false, CopyReach::appCache);
      });
      copy = co_await std::move(make);
    } else {
      auto make = onWorker([folder = openedFolder(parts_.cacheDir), file, name = nameOf(*row, file)] {
        fs::create_directories(folder);
        return copyInto(file, folder, name, false, CopyReach::appCache);
      });
      copy = co_await std::move(make);
    }
    // The copy stands on its own now, and the choice of an app may take long; the cache need not
    // keep the original meanwhile.
    hold.letGo();
    // Asked about the copy, which for an edited photo is a .jpg.
    auto ask = parts_.apps->handlers(copy->string());
    auto apps = co_await std::move(ask);
    if (apps.empty()) {
      dropCopyAt(copy);
      parts_.notices->toast(kNoAppTookIt, true);
      co_return;
    }
    if (!screen || !parts_.prompts) {
      dropCopyAt(copy);
      co_return;
    }
    auto choose = parts_.prompts->chooseApp(context, "Open with", appOptions(apps));
    auto app = co_await std::move(choose);
    if (!app) {
      dropCopyAt(copy);
      co_return;
    }
    std::optional<std::string> mime = row->mime();
    std::string ext = fs::path(row->fileName().value_or("")).extension().string();
    // The cast matters: std::tolower is undefined for negative char values, which non-ASCII names
    // can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The extension wins over the stored type: CLIP.AVI is lowered to .avi and goes out as
    // video/x-msvideo.
    if (ext == ".avi") mime = "video/x-msvideo";
    auto open = parts_.apps->open(copy->string(), mime, *app);
    if (!co_await std::move(open)) {
      dropCopyAt(copy);
      parts_.notices->toast(kNoAppTookIt, true);
    }
  } catch (const DownloadCancelled&) {
    dropCopyAt(copy);
  } catch (...) {
    kHandOutLog.w("opening in another app failed", std::current_exception());
    dropCopyAt(copy);
    parts_.notices->toast(storage::errorMessage(std::current_exception(), "open it in another app"), true);
  }
}

}  // namespace ombrel::library
