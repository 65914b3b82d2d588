/*
 * Answers the timeline, file action and pending action contracts from memory and logs the calls.
 * The entry watches go through one open(), which logs a name, stores the sink under it and hands
 * out a handle; later pushes arrive only while that handle lives. A test therefore opens a stream,
 * keeps the handle, then drives it with push, fail or end under the same name. The action fakes
 * log and finish without waiting for anything, and runTask lets a plain test function collect the
 * result of such a coroutine.
 */
#pragma once

// Fakes of the grid contracts that record what they were asked and let a test push stream values.

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/contracts/timeline_contracts.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing_timeline {

// Entry streams and edits can be driven by a test. Quarter turns give one fixed map, while file
// details, capture stamps, map points and review counts return a null handle and never touch their
// sink.
class FakeTimelineRepository : public TimelineRepository {
 public:
  // Every watch asked for, by name ("timeline", "collection:a1", ...).
  std::vector<std::string> calls;

  // False for a name that was never opened and also for a stream whose handle has been let go,
  // since the weak pointer expires with it.
  bool isOpen(const std::string& name) const {
    auto found = entryStreams_.find(name);
    return found != entryStreams_.end() && !found->second.live.expired();
  }
  // at() throws std::out_of_range for a name that was never opened, so a misspelt name fails
  // loudly, whereas a push after the handle is gone is dropped.
  void push(const std::string& name, EntryList entries) {
    auto& stream = entryStreams_.at(name);
    if (!stream.live.expired()) stream.sink.onValue(entries);
  }
  // The callback is tested before the call because a sink may be built with onValue alone, as the
  // scope test does.
  void fail(const std::string& name, std::exception_ptr error) {
    auto& stream = entryStreams_.at(name);
    if (!stream.live.expired() && stream.sink.onError) stream.sink.onError(error);
  }
  void end(const std::string& name) {
    auto& stream = entryStreams_.at(name);
    if (!stream.live.expired() && stream.sink.onDone) stream.sink.onDone();
  }
  // Does nothing until watchEdits has stored a sink. Edits have no handle to expire, and a second
  // watchEdits replaces the first sink.
  void pushEdits(PhotoEditMap edits) {
    if (editsSink_.onValue) editsSink_.onValue(edits);
  }

  StreamHandle watchTimeline(StreamSink<EntryList> sink) override { return open("timeline", sink); }
  StreamHandle watchFavorites(StreamSink<EntryList> sink) override { return open("favorites", sink); }
  StreamHandle watchCollection(const std::string& id, StreamSink<EntryList> sink) override {
    return open("collection:" + id, sink);
  }
  StreamHandle watchTrash(StreamSink<EntryList> sink) override { return open("trash", sink); }
  StreamHandle watchDateRange(int64_t from, int64_t to, StreamSink<EntryList> sink) override {
    return open("dateRange:" + std::to_string(from) + "-" + std::to_string(to), sink);
  }
  StreamHandle watchArchived(StreamSink<EntryList> sink) override { return open("archived", sink); }
  StreamHandle watchHidden(StreamSink<EntryList> sink) override { return open("hidden", sink); }
  // The name holds the number of ids, not the ids: {"x", "y"} gives "files:2". Two lists of equal
  // length share one entry, and the later watch takes it over.
  StreamHandle watchFiles(FileIdList ids, std::shared_ptr<ListedRows>, StreamSink<EntryList> sink) override {
    return open("files:" + std::to_string(ids->size()), sink);
  }
  // The enum's number goes into the name, so reordering ReviewFilter changes the strings that
  // tests expect.
  StreamHandle watchReview(ReviewFilter review, StreamSink<EntryList> sink) override {
    return open("review:" + std::to_string(static_cast<int>(review)), sink);
  }
  StreamHandle watchTag(const TagCount& tag, StreamSink<EntryList> sink) override {
    return open("tag:" + tag.name, sink);
  }
  // Records the scope's kind and leaves out its id and filters, so two filtered collections get
  // the same name.
  StreamHandle watchFiltered(const TimelineScope& scope, StreamSink<EntryList> sink) override {
    return open("filtered:" + toString(scope.kind()), sink);
  }
  StreamHandle watchEdits(StreamSink<PhotoEditMap> sink) override {
    calls.push_back("edits");
    editsSink_ = sink;
    return nullptr;
  }
  StreamHandle watchQuarterTurns(StreamSink<QuarterTurnsMap> sink) override {
    calls.push_back("quarterTurns");
    return justValue(QuarterTurnsMap{{"a", 1}}, sink);
  }
  StreamHandle watchFileDetails(const std::string&,
                                StreamSink<std::optional<sync::db::FileDetails>>) override {
    return nullptr;
  }
  StreamHandle watchCaptureStamps(StreamSink<CaptureStamps>) override { return nullptr; }
  StreamHandle watchMapPoints(StreamSink<std::shared_ptr<const MapPoints>>) override { return nullptr; }
  StreamHandle watchReviewCounts(StreamSink<sync::db::ReviewCounts>) override { return nullptr; }
  QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string) override {
    co_return std::nullopt;
  }

 private:
  // The weak pointer observes the handle without owning it; a shared one here would keep every
  // stream open for the life of the fake.
  struct EntryStream {
    StreamSink<EntryList> sink;
    std::weak_ptr<void> live;
  };
  StreamHandle open(const std::string& name, StreamSink<EntryList> sink) {
    calls.push_back(name);
    // The int's value is never read; it is allocated so that its lifetime can stand for the
    // subscription.
    auto handle = std::make_shared<int>(0);
    // Opening a name again overwrites its entry, so pushes and isOpen() then follow the newest
    // sink and handle.
    entryStreams_[name] = EntryStream{std::move(sink), handle};
    return handle;
  }
  std::map<std::string, EntryStream> entryStreams_;
  StreamSink<PhotoEditMap> editsSink_;
};

// Records every call as one line: "setFavorite a,b 1", "trash a", ...
class FakeFileActions : public FileActions {
 public:
  std::vector<std::string> calls;
  bool editDetailsResult = true;

  QCoro::Task<> setFavorite(std::vector<std::string> ids, bool favorite) override {
    note("setFavorite", ids, favorite ? "1" : "0");
    co_return;
  }
  // The callback is never run, here or in restore, so whatever a caller does in it does not happen
  // with this fake.
  QCoro::Task<> trash(std::vector<std::string> ids, std::function<void()>) override {
    note("trash", ids);
    co_return;
  }
  QCoro::Task<> restore(std::vector<std::string> ids, std::function<void()>) override {
    note("restore", ids);
    co_return;
  }
  QCoro::Task<> deletePermanently(std::vector<std::string> ids) override {
    note("deletePermanently", ids);
    co_return;
  }
  QCoro::Task<> rotate(std::vector<std::string> ids, int turns) override {
    note("rotate", ids, std::to_string(turns));
    co_return;
  }
  QCoro::Task<> confirmDates(std::vector<std::string> ids) override {
    note("confirmDates", ids);
    co_return;
  }
  QCoro::Task<> setDate(QObject*, std::vector<std::string> ids) override {
    note("setDate", ids);
    co_return;
  }
  QCoro::Task<bool> editDetails(QObject*, std::vector<std::string> ids) override {
    note("editDetails", ids);
    co_return editDetailsResult;
  }
  QCoro::Task<> setRating(std::vector<std::string> ids, std::optional<int> stars) override {
    // A missing rating is logged as "none", which keeps it apart from a rating of 0.
    note("setRating", ids, stars ? std::to_string(*stars) : "none");
    co_return;
  }
  QCoro::Task<> addToAlbum(QObject*, std::vector<std::string> ids) override {
    note("addToAlbum", ids);
    co_return;
  }
  QCoro::Task<> addToCollection(std::vector<std::string> ids, std::string collectionId) override {
    note("addToCollection", ids, collectionId);
    co_return;
  }
  QCoro::Task<> moveToAlbum(QObject*, std::vector<std::string> ids, std::string from) override {
    note("moveToAlbum", ids, from);
    co_return;
  }
  QCoro::Task<> removeFromAlbum(std::vector<std::string> ids, std::string collectionId) override {
    note("removeFromAlbum", ids, collectionId);
    co_return;
  }
  QCoro::Task<> exportFiles(QObject*, std::vector<std::string> ids) override {
    note("export", ids);
    co_return;
  }
  QCoro::Task<> openElsewhere(QObject*, std::string id) override {
    note("openElsewhere", {id});
    co_return;
  }
  QCoro::Task<MetadataWriteResult> writeMetadata(std::string id, MetadataChange) override {
    note("writeMetadata", {id});
    co_return MetadataWriteResult::written;
  }
  // Of the edit's arguments only the label is logged, so a test cannot check the edit itself
  // through calls.
  QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit>, std::string label, int,
                             std::optional<std::string>) override {
    note("saveEdit", {id}, label);
    co_return true;
  }

 private:
  // With no ids the space after the name remains, so an empty trash call is logged as "trash ". An
  // empty extra adds nothing, not even a space.
  void note(const std::string& what, const std::vector<std::string>& ids, const std::string& extra = "") {
    std::string line = what + " ";
    for (size_t i = 0; i < ids.size(); ++i)
      line += (i ? "," : "") + ids[i];
    if (!extra.empty()) line += " " + extra;
    calls.push_back(line);
  }
};

// Keeps one list per call, so one call with two ids differs from two calls with one. The result
// counts the ids as given, duplicates included.
class FakePendingActions : public PendingActions {
 public:
  std::vector<std::vector<std::string>> removed;
  QCoro::Task<int> removeFromQueue(QObject*, std::vector<std::string> ids) override {
    removed.push_back(ids);
    co_return static_cast<int>(ids.size());
  }
};

// Runs a task to its end on the event loop; rethrows its failure.
template <class T>
T runTask(QCoro::Task<T> task) {
  // Spares T a default constructor. std::optional cannot hold void, so a task without a result
  // does not fit this helper.
  std::optional<T> out;
  std::exception_ptr failure;
  bool done = false;
  // The captures live in the lambda object, not in the coroutine, so it needs a name that outlasts
  // the run.
  auto runner = [&]() -> QCoro::Task<> {
    try {
      out.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    // Set after the catch as well, so a failing task also ends the wait.
    done = true;
  };
  auto running = runner();
  testing::spinUntil([&] { return done; });
  // Checked before the result is taken: after a failure, out is empty and must not be
  // dereferenced.
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

}  // namespace ombrel::testing_timeline
