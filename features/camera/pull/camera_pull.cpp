/*
 * Carries out one camera pull from start to end on the calling thread: it connects, lists the
 * card, removes backed-up files if asked, downloads what is new and hands the copies to the import
 * in small batches. A Run value on the stack of pull() carries the session, the link, the waiting
 * copies and the record of taken files through the helpers. The state and the stop token are
 * shared with other threads under one mutex. Failures and stops surface as exceptions inside
 * pull(), which turns them into a final step and then goes through one common ending: close,
 * leave, hand over what is left, clear the staging folder, publish, release the upload hold.
 */
#include "features/camera/pull/camera_pull.h"

#include <algorithm>

#include "core_base/src/log.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/camera/known/camera_known.h"
#include "features/upload/pipeline/content_hash.h"

namespace ombrel::camera {

namespace {

// Checked after each file: three waiting copies go at once, fewer go when 3 seconds have passed
// since the last hand-over. One large file that took ten seconds is therefore handed over alone.
constexpr size_t kHandOverFiles = 3;
constexpr int64_t kHandOverAfterMs = 3'000;
// Counts failed downloads after which the camera gave no answer either. A camera that still
// answers sets the count back to 0, so a card with many unreadable files is still worked through.
constexpr int kFailuresInARow = 3;

void logCamera(LogLevel level, const std::string& message, std::string_view error = {}) {
  logMessage(level, "camera", message, error);
}

// The staging name of a camera folder: its last segment, "card" when that says nothing.
std::string localFolderName(const std::string& folder) {
  // "/DCIM/100CANON" gives "100CANON", a name without a slash is taken whole, and "/DCIM/" leaves
  // an empty segment. The dot test below also catches "..", which as a path segment would lead out
  // of the file's numbered folder.
  std::string last = folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
  if (last.empty() || last[0] == '.') return "card";
  return last;
}

// A finished copy in the staging folder that the import has not taken yet. The entry goes into the
// taken record under the key only once its batch is queued.
struct PendingFile {
  std::string path;
  std::string key;
  TakenFile entry;
};

}  // namespace

bool isSettled(CameraStep step) {
  return step == CameraStep::idle || step == CameraStep::done || step == CameraStep::failed;
}

struct CameraPull::Run {
  CameraConfig config;
  // The token put in stop_ is a copy of this one and shares its flag, which is how cancel() on
  // another thread reaches the run.
  CancelToken stop;
  // Declared before the session, which is built on it: members are destroyed in reverse order, so
  // the session goes first.
  std::unique_ptr<CameraPullLink> link;
  std::unique_ptr<CameraSession> session;
  std::filesystem::path staging;
  std::vector<PendingFile> pending;
  // Empty until the card has been listed. The ending of pull() tests it, since without it there is
  // nothing to record or publish.
  std::optional<CameraKnown> known;
  // Filled only when the camera is set to delete after backup; while it is empty, removeSafely
  // removes nothing.
  std::set<std::string> held;
  std::vector<CameraFile> files;
  bool joinedByHand = false;
  int failures = 0;
  int64_t lastHandOverMs = 0;
};

CameraPull::CameraPull(CameraPullServices& services, CameraChannel& channel, CameraSessionMaker makeSession,
                       Clock& clock)
    : services_(services), channel_(channel), makeSession_(std::move(makeSession)), clock_(clock) {}

CameraPullState CameraPull::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The change runs under the lock and must not call state(), as the mutex is not recursive. The
// listener gets a copy after the lock is released, so it may call state() itself.
void CameraPull::setState(const std::function<void(CameraPullState&)>& change) {
  CameraPullState now;
  {
    std::lock_guard lock(mutex_);
    change(state_);
    now = state_;
  }
  if (onState) onState(now);
}

void CameraPull::fail(const std::string& message) {
  setState([&](CameraPullState& s) {
    // Worked out before the step is overwritten, as it depends on where the pull stood: failing in
    // joining sets it, failing in getting does not.
    s.notJoined =
        s.step == CameraStep::waking || s.step == CameraStep::joining || s.step == CameraStep::waitingForJoin;
    s.step = CameraStep::failed;
    s.message = message;
  });
}

void CameraPull::throwIfStopped(const Run& run) const {
  // The kind "cancelled" is what pull() looks for to end idle instead of failed, so a stop takes
  // the same way out as an error.
  if (run.stop.isCancelled()) throw CameraLinkError(camera_texts::kStopped, "cancelled");
}

void CameraPull::cancel() {
  std::optional<CancelToken> stop;
  {
    std::lock_guard lock(mutex_);
    // Does nothing when no pull runs or a stop was already asked for. The token is copied out
    // because setState below takes the same mutex.
    if (isSettled(state_.step) || !stop_ || stop_->isCancelled()) return;
    stop = stop_;
  }
  stop->cancel();
  setState([](CameraPullState& s) { s.stopping = true; });
}

void CameraPull::showActivity(const Run& run, bool clear) {
  // The status line is an extra: when the service throws, that is logged and the pull goes on.
  try {
    if (clear) {
      services_.setActivity(std::nullopt);
      return;
    }
    CameraPullState now = state();
    services_.setActivity("Adding " + std::to_string(now.done) + " of " + std::to_string(now.total) +
                          " from " + run.config.displayName());
  } catch (const std::exception& error) {
    logCamera(LogLevel::fine, "no status line: ", typeid(error).name());
  }
}

CameraConfig CameraPull::refreshIdentity(Run& run, CameraConfig config) {
  auto info = run.session->info();
  if (!info) return config;
  auto hash = cameraSerialHash(info->serial);
  // Saves only when there is something to learn: a model for a camera without a name, or a serial
  // hash that differs from the stored one. A name already set is kept.
  if ((config.name || !info->model) && (!hash || hash == config.serialHash)) return config;
  config.name = config.name ? config.name : info->model;
  if (hash) config.serialHash = hash;
  services_.saveCamera(config);
  return config;
}

int64_t CameraPull::removeSafely(Run& run) {
  int64_t count = 0;
  for (const CameraFile& file : run.files) {
    if (run.stop.isCancelled()) break;
    auto entry = run.known->taken.files.find(cameraFileKey(file));
    // Three cases keep a file on the card: it has no record, its record has no hash, or the
    // library was not found to hold that hash.
    if (entry == run.known->taken.files.end() || entry->second.h.empty() || !run.held.count(entry->second.h))
      continue;
    if (!run.session->remove(file)) continue;
    entry->second.e = true;
    ++count;
  }
  return count;
}

CameraConfig CameraPull::queueFiles(Run& run, CameraConfig config) {
  // Returns the config because the album id in it may have changed; the caller must go on with the
  // returned one. If a service throws before the end, the pending list is still whole and the
  // ending of pull() tries it once more.
  if (run.pending.empty()) return config;
  std::string albumId = services_.cameraAlbum(config);
  if (config.albumId != albumId) {
    config.albumId = albumId;
    services_.saveCamera(config);
  }
  std::vector<std::string> paths;
  for (const auto& file : run.pending)
    paths.push_back(file.path);
  int queued = services_.importContribution(paths, albumId, "camera", config.displayName());
  // The import returns a number, not which files it took. With 2 of 3 queued, none of the three is
  // recorded as taken.
  bool allQueued = static_cast<size_t>(queued) == paths.size();
  if (!allQueued)
    logCamera(LogLevel::warning, std::to_string(paths.size() - queued) + " camera files not queued");
  for (const auto& file : run.pending) {
    // Files of a hand-over that was only partly taken come again with the next pull.
    if (allQueued) run.known->taken.files[file.key] = file.entry;
    // The copies go whether or not they were all queued, because the import stages its own. A
    // failed removal is ignored here, as the whole staging folder is cleared at the end.
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
  }
  run.known->taken.save();
  run.pending.clear();
  setState([&](CameraPullState& s) {
    s.added += queued;
    s.albumId = albumId;
  });
  return config;
}

void CameraPull::pull(CameraConfig config) {
  Run run;
  {
    // Testing the step and claiming it happen under one lock, so two callers cannot both start.
    // Replacing the whole state also drops the counts and message of the last pull.
    std::lock_guard lock(mutex_);
    if (!isSettled(state_.step)) return;
    state_ = CameraPullState{};
    state_.cameraId = config.id;
    state_.step = CameraStep::joining;
    stop_ = run.stop;
  }
  if (onState) onState(state());
  // Checked before the hold and the staging folder are taken, so this early return has just the
  // stop token to clear.
  if (!services_.unlocked()) {
    fail("Unlock the library first.");
    std::lock_guard lock(mutex_);
    stop_.reset();
    return;
  }
  run.config = config;
  run.link = std::make_unique<CameraPullLink>(channel_, clock_);
  run.staging = services_.cacheFolder() / "camera_in" / config.id;
  const bool hasNetwork = !config.ssid.empty();
  // Taken before joining and released after leaving, when drainUploads gets the waiting uploads
  // going again.
  if (hasNetwork) services_.addCameraWifiHold();

  try {
    // Clears what an earlier run that ended abruptly may have left under this camera's id.
    std::filesystem::remove_all(run.staging);
    std::filesystem::create_directories(run.staging);
    std::vector<int> guid = config.kind == CameraKind::ptpip ? services_.ptpIpGuid() : std::vector<int>{};
    // A camera without a stored serial hash accepts whichever camera answers, and refreshIdentity
    // then stores that camera's hash for the next pull.
    std::optional<std::string> expected = config.serialHash;
    CameraMatches matches = [expected](const CameraInfo& info) {
      return !expected || cameraSerialHash(info.serial) == expected;
    };
    run.session = makeSession_(config, *run.link, matches, guid);
    // Read before the join: checking the store needs the network, and the device may lose its way
    // there once it is on the camera's Wi-Fi.
    if (config.deleteAfterBackup) run.held = services_.heldHashes(config);
    throwIfStopped(run);

    if (hasNetwork) {
      run.link->join([&run] { return run.session->answers(); }, run.stop,
                     [&] {
                       run.joinedByHand = true;
                       setState([](CameraPullState& s) { s.step = CameraStep::waitingForJoin; });
                     },
                     config.password, config.ssid);
    } else if (!run.session->answers()) {
      // Without an ssid there is no network to join or wait for, so one unanswered probe ends the
      // pull.
      throw CameraLinkError(
          "The camera did not answer at its address. Check that it is on, on your Wi-Fi, and waiting for a "
          "computer.",
          "no_answer");
    }

    throwIfStopped(run);
    setState([](CameraPullState& s) { s.step = CameraStep::looking; });
    config = refreshIdentity(run, config);
    // Kept in step because showActivity takes the camera's name from the run.
    run.config = config;
    run.files = run.session->listFiles();
    run.known.emplace(
        loadCameraKnown(config.serialHash, config.id, services_.crypto(), services_.db(), run.files));
    throwIfStopped(run);

    // Built from the listing made before any deletion, so the set given to keepOnly still names
    // the files this pull removes.
    std::set<std::string> current;
    for (const auto& file : run.files)
      current.insert(cameraFileKey(file));
    // Comes before the downloads and goes by the record of earlier pulls, so a file copied in this
    // pull is not deleted in the same one.
    if (config.deleteAfterBackup && run.session->canDelete()) {
      setState([](CameraPullState& s) { s.step = CameraStep::removing; });
      int64_t removed = removeSafely(run);
      setState([&](CameraPullState& s) { s.removed = removed; });
    }
    run.known->taken.keepOnly(current);
    // Saved before the stop check, so that deletions already made are on record even when the pull
    // is stopped here.
    run.known->taken.save();
    throwIfStopped(run);

    std::vector<CameraFile> fresh;
    for (const auto& file : run.files)
      if (!run.known->isKnown(file)) fresh.push_back(file);
    std::stable_sort(fresh.begin(), fresh.end(), [](const CameraFile& a, const CameraFile& b) {
      return a.order != b.order ? a.order < b.order : a.name < b.name;
    });
    // The time starts here so that joining and listing do not count towards the first hand-over.
    run.lastHandOverMs = clock_.nowMs();
    setState([&](CameraPullState& s) {
      s.step = CameraStep::getting;
      s.total = static_cast<int64_t>(fresh.size());
    });
    showActivity(run, false);

    int64_t problems = 0;
    for (size_t index = 0; index < fresh.size(); ++index) {
      // Leaves the loop instead of throwing, so the record is saved below before the stop takes
      // effect.
      if (run.stop.isCancelled()) break;
      const CameraFile& file = fresh[index];
      // One numbered folder per file: two cards' "100CANON/IMG_0001.JPG" never share a name.
      auto folder = run.staging / std::to_string(index + 1) / localFolderName(file.folder);
      std::filesystem::create_directories(folder);
      auto target = folder / file.name;
      std::optional<uint64_t> copied;
      std::string kind;
      try {
        copied = run.session->download(file, target.string());
      } catch (const CameraLinkError& error) {
        logCamera(LogLevel::warning, "camera file not read: " + error.kind());
        kind = error.kind();
      }
      // A negative listed size means it is unknown and any length passes. Listed as 5000 bytes
      // with 4200 copied, the file counts as short and its partial copy is removed.
      bool cameIn = copied && (file.size < 0 || static_cast<uint64_t>(file.size) == *copied);
      if (!cameIn) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        ++run.failures;
        // Two failures without an answer bring the count to 2; a third ends the pull, unless the
        // camera answers now and the count returns to 0. A "lost" link ends it at once, without
        // asking.
        if (kind != "lost" && run.session->answers()) run.failures = 0;
        if (kind == "lost" || run.failures >= kFailuresInARow)
          throw CameraLinkError(camera_texts::kStoppedAnswering, kind.empty() ? "short" : kind);
        ++problems;
      } else {
        TakenFile entry{hashFile(target.string()), clock_.nowMs(), false};
        if (sync::db::mediaFileByHash(services_.db(), entry.h)) {
          // Already in the library: taken, not imported again.
          run.known->taken.files[cameraFileKey(file)] = entry;
          std::filesystem::remove(target);
        } else {
          // Not yet recorded as taken: if the pull breaks off before the hand-over succeeds, the
          // next one fetches the file again.
          run.pending.push_back({target.string(), cameraFileKey(file), entry});
        }
        run.failures = 0;
      }
      setState([&](CameraPullState& s) {
        // Counts files that failed too, so that it can reach the total; bytes grows only with
        // files that came in.
        s.done += 1;
        s.bytes += cameIn ? static_cast<int64_t>(*copied) : 0;
        s.problems = problems;
      });
      showActivity(run, false);
      int64_t now = clock_.nowMs();
      // Seven quick files are handed over after the third and the sixth; the seventh waits for the
      // ending of pull().
      if (run.pending.size() >= kHandOverFiles ||
          (!run.pending.empty() && now - run.lastHandOverMs >= kHandOverAfterMs)) {
        config = queueFiles(run, config);
        run.lastHandOverMs = now;
      }
    }
    // Keeps the entries of files already in the library, which may have had no hand-over after
    // them to save them.
    run.known->taken.save();
    // A stop that left the loop ends the run as a stop: idle, unless copies wait to be handed over.
    throwIfStopped(run);
    // Follows the stop check, so a stopped pull does not switch the camera off.
    if (config.switchOff && config.kind == CameraKind::om) {
      setState([](CameraPullState& s) { s.step = CameraStep::leaving; });
      run.session->switchOff();
    }
  } catch (const CameraLinkError& error) {
    if (error.kind() == "cancelled") {
      setState([](CameraPullState& s) { s.step = CameraStep::idle; });
    } else {
      logCamera(LogLevel::warning, "camera pull stopped: " + error.kind());
      fail(error.message());
    }
  } catch (const std::exception& error) {
    logCamera(LogLevel::warning, "camera pull failed", error.what());
    fail("Something went wrong while talking to the camera.");
  }

  // Reached after success, stop and failure alike. The session closes first, while the connection
  // it speaks over is still there.
  if (run.session) run.session->close();
  run.link->leave();
  showActivity(run, true);

  if (!run.pending.empty() && run.known) {
    // A failure must stay visible, so its step and message are kept while the copies are added. A
    // stopped pull moves from idle to adding and so ends as done.
    bool failedBefore = state().step == CameraStep::failed;
    if (!failedBefore) setState([](CameraPullState& s) { s.step = CameraStep::adding; });
    try {
      config = queueFiles(run, config);
    } catch (const std::exception& error) {
      logCamera(LogLevel::warning, "queueing camera photos failed", error.what());
      if (!failedBefore) fail("The photos came in but could not be added.");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(run.staging, ignored);
  if (run.known) {
    try {
      publishTaken(*run.known, services_.crypto(), services_.db(), services_.deviceId(), run.files,
                   config.serialHash, [this](const std::string& key, const std::string& value) {
                     services_.setLibrarySetting(key, value);
                   });
    } catch (const std::exception& error) {
      logCamera(LogLevel::fine, "camera record not published: ", typeid(error).name());
    }
  }
  if (hasNetwork) {
    services_.removeCameraWifiHold();
    services_.drainUploads();
  }
  CameraPullState now = state();
  bool finished = now.step != CameraStep::failed && now.step != CameraStep::idle;
  // A pull that failed after adding 3 photos still saves that count and the time; one that was
  // stopped with nothing added saves neither.
  if (finished || now.added > 0) {
    try {
      config = config.copyWith(std::nullopt, std::nullopt, now.added, clock_.nowMs());
      services_.saveCamera(config);
    } catch (const std::exception& error) {
      logCamera(LogLevel::warning, "last pull not saved: ", typeid(error).name());
    }
  }
  if (finished) {
    setState([&](CameraPullState& s) {
      s.step = CameraStep::done;
      // False in one case: the user joined the camera's Wi-Fi by hand and the camera is not set to
      // switch off.
      s.backOnOwnNetwork = !(run.joinedByHand && !config.switchOff);
    });
    toastDone(config);
  } else if (now.step == CameraStep::failed) {
    toastFailed(config);
  }
  std::lock_guard lock(mutex_);
  stop_.reset();
}

void CameraPull::toastDone(const CameraConfig& config) {
  CameraPullState now = state();
  std::string name = config.displayName();
  // With 12 added, 3 removed and 1 problem the text reads "12 new from the", the name, then ", 3
  // removed from the camera, 1 could not be read".
  std::string message =
      now.added != 0 ? std::to_string(now.added) + " new from the " + name : "Nothing new on the " + name;
  if (now.removed > 0) message += ", " + std::to_string(now.removed) + " removed from the camera";
  if (now.problems > 0) message += ", " + std::to_string(now.problems) + " could not be read";
  CameraToast toast{message, now.problems >= 1, std::nullopt, std::nullopt};
  std::optional<std::string> album = now.albumId ? now.albumId : config.albumId;
  // "Open" is offered only when there is something to look at and the user is not already there.
  // The album comes first, the camera's screen when there is none.
  if ((now.added >= 1 || now.problems >= 1) && !services_.showsCameraOrAlbum(config, album)) {
    if (album)
      toast.openAlbumId = album;
    else
      toast.openCameraId = config.id;
  }
  services_.toast(toast);
}

void CameraPull::toastFailed(const CameraConfig& config) {
  CameraPullState now = state();
  std::optional<std::string> album = now.albumId ? now.albumId : config.albumId;
  // Says nothing when the camera's screen or its album is already showing.
  if (services_.showsCameraOrAlbum(config, album)) return;
  std::string message = "Getting new photos from the " + config.displayName() + " did not work.";
  if (now.message) message += " " + *now.message;
  if (now.added > 0) message += " " + std::to_string(now.added) + " came in before that.";
  CameraToast toast{message, true, std::nullopt, std::nullopt};
  if (album)
    toast.openAlbumId = album;
  else
    toast.openCameraId = config.id;
  services_.toast(toast);
}

bool showsCameraOrAlbum(const std::optional<std::string>& location, const std::string& cameraId,
                        const std::optional<std::string>& albumId) {
  if (!location) return false;
  // Compares the whole location, so a deeper path such as "/camera/a1/settings" does not match
  // camera "a1".
  if (*location == "/camera/" + cameraId) return true;
  return albumId && *location == "/album/" + *albumId;
}

CameraSessionMaker standardSessions(CameraAddresses addresses) {
  // The addresses are copied into the returned function, which outlives this call.
  return [addresses](const CameraConfig& config, CameraLink& link, CameraMatches matches,
                     std::vector<int> guid) {
    std::optional<int> port;
    if (config.port) port = static_cast<int>(*config.port);
    return makeCameraSession(config.kind, link, std::move(matches), config.host, port, std::move(guid),
                             addresses);
  };
}

}  // namespace ombrel::camera
