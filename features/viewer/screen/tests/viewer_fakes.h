#pragma once

#include <qcoro/qcorotimer.h>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer::testing {

// A landscape picture: sky, a field and a sun, with a mark in one corner so turns and crops show.
inline QImage scene(int width, int height, QColor sky = QColor(0x6a, 0xa8, 0xe0)) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width, height * 2 / 3, sky);
  // The field takes what the sky leaves, not a third of its own: for a height of 100 that is 66
  // and 34 rows. A new QImage is uninitialised, so a row lost to rounding would hold random
  // pixels.
  painter.fillRect(0, height * 2 / 3, width, height - height * 2 / 3, QColor(0x4c, 0x9a, 0x4a));
  painter.setBrush(QColor(0xf6, 0xd0, 0x4d));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(width * 3 / 4, height / 4), height / 8, height / 8);
  // Below 16 pixels the division gives 0, so the mark is kept at one pixel or more.
  painter.fillRect(0, 0, std::max(1, width / 16), std::max(1, height / 16), QColor(0xc0, 0x30, 0x30));
  // Ends the painting before the image is handed out.
  painter.end();
  return image;
}

// JPEG is lossy even at quality 90, so colours decoded from these bytes should be compared with
// some tolerance.
inline Bytes jpegBytes(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return Bytes(data.begin(), data.end());
}

// Thumbnails from memory, originals from files; an original can be held back until the test lets it
// go, fail, or report a download's progress.
class FakeFetcher final : public MediaFetcher {
 public:
  // Answers without waiting; an id missing from the map gives no thumbnail rather than an error.
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override {
    auto it = small.find(id);
    co_return it == small.end() ? std::nullopt : std::optional<Bytes>(it->second);
  }
  // The map is read after the hold, so bytes added while the request waits are still found.
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override {
    while (holdLarge)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    auto it = large.find(id);
    co_return it == large.end() ? std::nullopt : std::optional<Bytes>(it->second);
  }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  // A null original: nothing can be opened for streaming from this fake.
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  // Logs the request first, so a test sees it while it is still held. Then comes a report of 40 of
  // 100 if `downloads` is set, the hold, and at the end either the path with a report of 100 of
  // 100 or an exception.
  QCoro::Task<std::filesystem::path> original(std::string id, Progress onProgress) override {
    fetched.push_back(id);
    if (downloads && onProgress) {
      // Sends the report from another thread, as a real download may. The join ends that thread
      // before the coroutine goes on, which keeps the captured reference valid.
      if (progressOnThread)
        std::thread([&] { onProgress(40, 100); }).join();
      else
        onProgress(40, 100);
    }
    while (holdOriginals)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Read after the hold, so a test can decide during the wait whether the download succeeds. An
    // unknown id throws and sends no final report.
    auto it = originals.find(id);
    if (it == originals.end()) throw std::runtime_error("no such original");
    if (downloads && onProgress) onProgress(100, 100);
    // A copy: the task would move out of an lvalue handed to co_return.
    co_return std::filesystem::path(it->second);
  }
  // A set and not a counter: holding an id twice is undone by one release.
  void holdOriginal(const std::string& id) override {
    std::lock_guard lock(heldMutex);
    held.insert(id);
  }
  // Releases come from a worker thread; each notes the thread it ran on.
  void releaseOriginal(const std::string& id) override {
    std::lock_guard lock(heldMutex);
    held.erase(id);
    releasedOn.push_back(std::this_thread::get_id());
  }
  bool isHeld(const std::string& id) const {
    std::lock_guard lock(heldMutex);
    return held.contains(id);
  }
  // Returns a copy made under the lock, so the caller can read it while releases go on.
  std::vector<std::thread::id> releaseThreads() const {
    std::lock_guard lock(heldMutex);
    return releasedOn;
  }
  // Only notes the request. An original() that is waiting goes on waiting until holdOriginals is
  // cleared.
  QCoro::Task<> cancelOriginal(std::string id) override {
    cancelled.push_back(id);
    while (holdCancels)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
  }

  std::map<std::string, Bytes> small;
  std::map<std::string, Bytes> large;
  std::map<std::string, std::filesystem::path> originals;
  // Held requests read this again on each round, so clearing it lets go all of them at once.
  bool holdOriginals = false;
  bool holdLarge = false;
  // Without this original() reports no progress at all, and progressOnThread has no effect.
  bool downloads = false;
  bool progressOnThread = false;
  bool holdCancels = false;
  std::vector<std::string> fetched;
  std::vector<std::string> cancelled;
  // Guards `held` and `releasedOn`, the two fields touched by releases from a worker thread.
  // Mutable, so that the const readers can lock it.
  mutable std::mutex heldMutex;
  std::set<std::string> held;
  std::vector<std::thread::id> releasedOn;
};

// Thumbnails already in memory.
class MemoryThumbs final : public library::ThumbSource {
 public:
  // Only small thumbnails can hit; any other kind is a miss even when the id is in the map.
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    auto it = memory.find(std::string(fileId));
    if (kind != ThumbKind::small || it == memory.end()) return nullptr;
    return std::make_shared<const Bytes>(it->second);
  }
  // Calls `done` with nothing before it returns, so a caller has to cope with the answer arriving
  // inside its own call.
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view fileId, ThumbKind) override { dropped.emplace_back(fileId); }
  bool isPending(std::string_view) override { return false; }
  int quarterTurns(std::string_view fileId) override {
    auto it = turns.find(std::string(fileId));
    return it == turns.end() ? 0 : it->second;
  }
  // Built from the stored JSON on each call, so a changed entry shows at the next one.
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override {
    auto it = edits.find(std::string(fileId));
    return it == edits.end() ? std::nullopt : std::optional<media::PhotoEdit>(media::PhotoEdit(it->second));
  }
  // The caller owns the watch. Only a weak pointer stays here, so dropping the returned hold ends
  // it.
  Hold watchFacts(std::function<void()> changed) override {
    auto hold = std::make_shared<std::function<void()>>(std::move(changed));
    watchers.push_back(hold);
    return hold;
  }
  // A file's edit (its stored JSON) or turns changed.
  void factsChanged() {
    // Watches whose hold is gone fail to lock and are skipped; a locked one stays alive for the
    // length of its call.
    for (auto& watcher : watchers)
      if (auto call = watcher.lock()) (*call)();
  }
  std::map<std::string, Bytes> memory;
  std::map<std::string, Json> edits;
  std::map<std::string, int> turns;
  std::vector<std::weak_ptr<std::function<void()>>> watchers;
  std::vector<std::string> dropped;
};

// Records what the viewer asks of the library; trash and restore keep their undo hooks.
class FakeActions final : public FileActions {
 public:
  // The log names only the first id, so `ids` must not be empty; this goes for the other methods
  // that log front() too. {"m2"} with true becomes "favorite m2 on".
  QCoro::Task<> setFavorite(std::vector<std::string> ids, bool favorite) override {
    calls.push_back("favorite " + ids.front() + (favorite ? " on" : " off"));
    co_return;
  }
  // Removes nothing from the entries. It logs and keeps the undo, so what a test sees leaving the
  // pages is the viewer's own doing.
  QCoro::Task<> trash(std::vector<std::string> ids, std::function<void()> onUndo) override {
    calls.push_back("trash " + ids.front());
    undo = std::move(onUndo);
    co_return;
  }
  QCoro::Task<> restore(std::vector<std::string> ids, std::function<void()> onUndo) override {
    calls.push_back("restore " + ids.front());
    undo = std::move(onUndo);
    co_return;
  }
  QCoro::Task<> deletePermanently(std::vector<std::string> ids) override {
    calls.push_back("delete " + ids.front());
    co_return;
  }
  QCoro::Task<> rotate(std::vector<std::string> ids, int turns) override {
    calls.push_back("rotate " + ids.front() + " " + std::to_string(turns));
    co_return;
  }
  // Leaves no trace in the log, so a test cannot tell from it whether this was asked for.
  QCoro::Task<> confirmDates(std::vector<std::string>) override { co_return; }
  QCoro::Task<> setDate(QObject*, std::vector<std::string> ids) override {
    calls.push_back("date " + ids.front());
    co_return;
  }
  QCoro::Task<bool> editDetails(QObject*, std::vector<std::string>) override { co_return false; }
  // No stars are logged as "none", which keeps a cleared rating apart from a rating of 0.
  QCoro::Task<> setRating(std::vector<std::string> ids, std::optional<int> stars) override {
    calls.push_back("rate " + ids.front() + " " + (stars ? std::to_string(*stars) : "none"));
    co_return;
  }
  QCoro::Task<> addToAlbum(QObject*, std::vector<std::string> ids) override {
    calls.push_back("album " + ids.front());
    co_return;
  }
  QCoro::Task<> addToCollection(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> moveToAlbum(QObject*, std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> removeFromAlbum(std::vector<std::string>, std::string) override { co_return; }
  QCoro::Task<> exportFiles(QObject*, std::vector<std::string> ids) override {
    calls.push_back("export " + ids.front());
    co_return;
  }
  QCoro::Task<> openElsewhere(QObject*, std::string) override { co_return; }
  // Runs the change on an empty object and logs the patch it gives. A change that gives none is
  // not logged, yet the answer is still `written`.
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string id, MetadataChange change) override {
    if (auto patch = change(Json::object())) calls.push_back("meta " + id + " " + compactJson(*patch));
    co_return MetadataWriteResult::written;
  }
  QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit> edit, std::string label,
                             int turns, std::optional<std::string> announce) override {
    // The fields are joined by single spaces even when empty: id "a" with no edit, label "Undo", 1
    // turn and no announcement gives "edit a none Undo 1 " with a space at the end.
    calls.push_back("edit " + id + " " + (edit ? "some" : "none") + " " + label + " " +
                    std::to_string(turns) + " " + announce.value_or(""));
    co_return true;
  }

  std::vector<std::string> calls;
  // One hook shared by trash and restore, so only the undo of the latest call can be run.
  std::function<void()> undo;
};

// Copies to the clipboard, recorded.
class FakeCopies final : public PhotoCopies {
 public:
  // Each flag adds its word only when set: "copy m2", or "copy m2 smaller".
  QCoro::Task<> copyFiles(QObject*, std::vector<std::string> ids, bool hidden, bool smaller) override {
    calls.push_back("copy " + ids.front() + (hidden ? " hidden" : "") + (smaller ? " smaller" : ""));
    co_return;
  }
  std::vector<std::string> calls;
};

// Archiving and hiding log both directions under their own words and change nothing else. They
// share one undo hook, so a later call replaces the undo of an earlier one.
class FakeArchive final : public ViewerArchiveActions {
 public:
  QCoro::Task<> setArchived(std::vector<std::string> ids, bool archived,
                            std::function<void()> onUndo) override {
    calls.push_back((archived ? "archive " : "unarchive ") + ids.front());
    undo = std::move(onUndo);
    co_return;
  }
  QCoro::Task<> setHidden(std::vector<std::string> ids, bool hidden, std::function<void()> onUndo) override {
    calls.push_back((hidden ? "hide " : "unhide ") + ids.front());
    undo = std::move(onUndo);
    co_return;
  }
  std::vector<std::string> calls;
  std::function<void()> undo;
};

// An enhance run that lasts until the test lets it end.
class FakeEnhancer final : public ViewerEnhancer {
 public:
  // The run is logged before the wait, so a test can see that it started while `hold` keeps it
  // going.
  QCoro::Task<> toggle(std::string id) override {
    runs.push_back(id);
    while (hold)
      co_await QCoro::sleepFor(std::chrono::milliseconds(2));
  }
  bool hold = false;
  std::vector<std::string> runs;
};

// Removes what it is asked to, as many as `removes` says.
class FakePending final : public PendingActions {
 public:
  // Answers with `removes` whatever the number of ids, so 0 plays a queue that had nothing left to
  // remove.
  QCoro::Task<int> removeFromQueue(QObject*, std::vector<std::string> ids) override {
    asked.push_back(ids.front());
    co_return removes;
  }
  int removes = 1;
  std::vector<std::string> asked;
};

// The scope's facts as the test sets them.
class FakeEntries final : public ViewerEntries {
 public:
  std::optional<TimelineEntry> entryOf(const std::string& id) const override {
    auto it = entries.find(id);
    return it == entries.end() ? std::nullopt : std::optional<TimelineEntry>(it->second);
  }
  bool isGone(const std::string& id) const override { return gone.contains(id); }
  std::optional<PendingPhase> pendingPhaseOf(const std::string& id) const override {
    auto it = phases.find(id);
    return it == phases.end() ? std::nullopt : std::optional<PendingPhase>(it->second);
  }
  // Moves the id from the entries to the gone ones before anybody is told, so a listener finds
  // both in step. With `tell` false the file vanishes unnoticed and the viewer finds out only when
  // it next looks.
  void goneNow(const std::string& id, bool tell = true) {
    gone.insert(id);
    entries.erase(id);
    if (tell) changed();
  }
  // To be called after a test has edited the maps directly.
  void update() { changed(); }
  QCoro::Task<std::optional<std::string>> fileNameOf(std::string id) override {
    auto it = names.find(id);
    co_return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  std::map<std::string, TimelineEntry> entries;
  std::set<std::string> gone;
  std::map<std::string, PendingPhase> phases;
  std::map<std::string, std::string> names;
};

// Details by id; a watch gets the current value and every one pushed later.
class FakeDetails final : public testing_timeline::FakeTimelineRepository {
 public:
  // The first value reaches the sink before the handle is returned. The caller owns the handle.
  // One watch is kept for each id, so a second one on the same id takes the place of the first.
  StreamHandle watchFileDetails(const std::string& id,
                                StreamSink<std::optional<sync::db::FileDetails>> sink) override {
    watched.push_back(id);
    auto handle = std::make_shared<int>(0);
    sinks[id] = {sink, handle};
    auto it = details.find(id);
    sink.onValue(it == details.end() ? std::nullopt : std::optional<sync::db::FileDetails>(it->second));
    return handle;
  }
  QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string id) override {
    auto it = details.find(id);
    co_return it == details.end() ? std::nullopt : std::optional<sync::db::FileDetails>(it->second);
  }
  // Stores the value first, so that later reads and watches get it too, and delivers it only while
  // the watcher still holds its handle.
  void push(const std::string& id, sync::db::FileDetails value) {
    details[id] = value;
    auto it = sinks.find(id);
    if (it != sinks.end() && !it->second.second.expired()) it->second.first.onValue(value);
  }
  std::map<std::string, sync::db::FileDetails> details;
  std::vector<std::string> watched;
  // The weak pointer tells whether the watch is still wanted without keeping it alive.
  std::map<std::string, std::pair<StreamSink<std::optional<sync::db::FileDetails>>, std::weak_ptr<void>>>
      sinks;
};

// Collections by id, with the library's tags.
class FakeInfoSources final : public InfoSources {
 public:
  // The result follows the order of `known`, not of `ids`, and unknown ids are left out without an
  // error.
  QCoro::Task<std::vector<InfoCollection>> collections(std::vector<std::string> ids) override {
    std::vector<InfoCollection> out;
    for (const auto& collection : known)
      if (std::find(ids.begin(), ids.end(), collection.id) != ids.end()) out.push_back(collection);
    co_return out;
  }
  std::vector<std::string> libraryTags() override { return tags; }
  QCoro::Task<std::vector<PhotoPlace>> placesOf(std::string id) override {
    asked.push_back(id);
    // A copy: the task would move out of the member.
    co_return std::vector<PhotoPlace>(places);
  }
  void showInPlace(const std::string& id, const PhotoPlace& place) override { shown.emplace_back(id, place); }
  // A bare QObject is enough to show that a row exists; null means there is none. The caller owns
  // it.
  std::unique_ptr<QObject> peopleRow() override {
    return withPeopleRow ? std::make_unique<QObject>() : nullptr;
  }
  bool withPeopleRow = false;
  std::vector<InfoCollection> known;
  std::vector<std::string> tags;
  std::vector<PhotoPlace> places;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, PhotoPlace>> shown;
};

// Runs as the library's finder leaves them: each run newest first.
class FakeBursts final : public ViewerBursts {
 public:
  // Only counts. The runs answer without it too, so a test has to check the count to know that the
  // viewer asked.
  void watch() override { ++watches; }
  bool stacking() const override { return stack; }
  // Gives the whole run, with the asked id in it. `stack` is not looked at here, so leaving frames
  // out while stacking is off is up to the viewer.
  std::optional<std::vector<std::string>> framesOf(const std::string& id) const override {
    for (const auto& run : runs)
      if (std::find(run.begin(), run.end(), id) != run.end()) return run;
    return std::nullopt;
  }
  bool isMerged(const std::string& id) const override { return merged.contains(id); }
  void update() { changed(); }

  bool stack = true;
  std::vector<std::vector<std::string>> runs;
  std::set<std::string> merged;
  int watches = 0;
};

// Merges nothing. It keeps the ids in the order they were handed over, so a test can check the
// order and the reference photo.
class FakeMerger final : public BurstMerger {
 public:
  void merge(std::vector<std::string> ids, std::optional<std::string> reference) override {
    calls.push_back({std::move(ids), std::move(reference)});
  }
  std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> calls;
};

// Fields not set here keep their defaults. A test changes an entry in the map afterwards to make
// it a video, a favourite or a trashed file.
inline TimelineEntry entryOf(const std::string& id, int width, int height) {
  TimelineEntry entry;
  entry.id = id;
  entry.captureMs = 1'700'000'000'000;
  entry.tzOffsetMin = 60;
  entry.width = width;
  entry.height = height;
  return entry;
}

}  // namespace ombrel::viewer::testing
