/*
 * Answers the info panel's questions from the library index: which collections a file is in, where
 * else it can be seen, and which tags exist. Database reads run on a worker and are awaited, while
 * the tag names are kept ready by a subscription. Going to a place passes through RouterNavigator,
 * which turns the reveal steps into router calls.
 */
#include "features/viewer/screen/info_sources.h"

#include <set>

#include <QDate>
#include <QDateTime>

#include "core/async/worker.h"
#include "core/shell/app_root.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/calendar/days/day_scope.h"
#include "features/tags/data/tag_providers.h"

namespace ombrel::viewer {
namespace {

// Deep enough for any real tree; a loop in corrupt parent links ends here too.
constexpr int kMaxDepth = 32;

}  // namespace

// Removes the place the photo is being viewed from, as leading there would lead nowhere new. Seen
// from the timeline, Photos goes and the day stays; seen from that day, it is the other way round.
std::vector<PhotoPlace> placesSeenFrom(std::vector<PhotoPlace> places, const TimelineScope& from) {
  std::erase_if(places, [&from](const PhotoPlace& place) {
    if (std::holds_alternative<InPhotos>(place)) return from.kind() == TimelineScopeKind::timeline;
    if (const auto* day = std::get_if<OnItsDay>(&place)) return from == calendarDayScope(day->day);
    return from.collectionId() == std::get<InAlbum>(place).albumId;
  });
  return places;
}

std::vector<InfoCollection> IndexInfoSources::collectionsNow(sync::db::LibraryDb& db,
                                                             const std::vector<std::string>& ids) {
  std::vector<InfoCollection> out;
  for (const auto& id : ids) {
    auto row = sync::db::collectionById(db, id);
    // Unknown and deleted collections are skipped, so the result can be shorter than ids and must
    // not be matched to it by position.
    if (!row || row->deletedHlc()) continue;
    InfoCollection collection{row->id(), row->kind(), row->name().value_or(""), std::nullopt};
    std::vector<std::string> parents;
    // The collection's own id is in the set from the start, so a loop ends early: if A lies in B
    // and B in A, the path of A is just B.
    std::set<std::string> seen{row->id()};
    auto parentId = row->parentId();
    while (parentId && static_cast<int>(parents.size()) < kMaxDepth && seen.insert(*parentId).second) {
      auto parent = sync::db::collectionById(db, *parentId);
      // A deleted parent cuts the path off: neither it nor anything above it is named.
      if (!parent || parent->deletedHlc()) break;
      // The walk goes upwards, so each name is put in front: Italy, then its parent Trips, gives
      // "Trips / Italy".
      parents.insert(parents.begin(), collectionTitle(parent->kind(), parent->name().value_or("")));
      parentId = parent->parentId();
    }
    if (!parents.empty()) {
      std::string path;
      for (const auto& name : parents)
        path += (path.empty() ? "" : " / ") + name;
      collection.path = path;
    }
    out.push_back(std::move(collection));
  }
  return out;
}

namespace {

// Closes the viewer and what is over it, then goes where the place is.
class RouterNavigator final : public RevealNavigator {
 public:
  explicit RouterNavigator(Router* router) : router_(router) {}
  bool mounted() const override { return router_ != nullptr; }
  void showToast(const std::string&) override {}
  QCoro::Task<std::optional<PhotoPlace>> choosePlace(std::vector<PhotoPlace> places) override {
    co_return places.empty() ? std::nullopt : std::optional<PhotoPlace>(places.front());
  }
  void popToFirst() override {
    while (router_ && router_->canPop())
      router_->pop();
  }
  void go(const std::string& location) override {
    if (router_) router_->go(location);
  }
  void push(const std::string& location) override {
    if (router_) router_->push(location);
  }

 private:
  // Not owned: whoever makes the navigator must keep the router alive for as long as it is used.
  Router* router_;
};

}  // namespace

void IndexInfoSources::followTags() {
  if (!container_) return;
  // The callback holds its own copy of the tags_ pointer and not this object. An update without
  // data leaves the last names in place, so suggestions do not vanish during a reload.
  tagsSubscription_.emplace(container_->listen(
      libraryTagsProvider,
      [tags = tags_](const AsyncValue<TagCounts>& value) {
        if (!value.hasData() || !*value.value()) return;
        tags->clear();
        for (const auto& tag : **value.value())
          tags->push_back(tag.name);
      },
      true));
}

QCoro::Task<std::vector<PhotoPlace>> IndexInfoSources::placesOf(std::string id) {
  auto db = db_;
  auto repository = repository_;
  if (!db) co_return std::vector<PhotoPlace>{};
  std::optional<sync::db::FileDetails> details;
  if (repository) {
    auto read = repository->fileDetails(id);
    details = co_await std::move(read);
  }
  auto work = onWorker([db, id] { return sync::db::fileById(*db, id); });
  const std::optional<sync::db::FileRow> row = co_await std::move(work);
  std::vector<PhotoPlace> places;
  // A file that is gone, trashed, archived or hidden has no places at all, not even Photos.
  if (!row || row->deletedHlc() || row->trashedMs()) co_return places;
  if (row->archived() || row->hidden()) co_return places;
  places.push_back(InPhotos{});
  // Details without a capture time leave it to the row.
  const bool fromDetails = details && details->captureMs != 0;
  // The time and its offset come from the same source, both from the details or both from the row,
  // so one's offset is never applied to the other's time.
  const std::optional<int64_t> captureMs =
      fromDetails ? std::optional<int64_t>(details->captureMs) : row->captureMs();
  const std::optional<int64_t> offset = fromDetails ? details->tzOffsetMin : row->tzOffsetMin();
  if (captureMs) {
    // The day on the clock where it was taken, at this device's midnight.
    const CivilDate day = dateOfDayKey(captureDayKey(*captureMs, offset));
    // The day is settled first and only then turned into a local midnight. A day that is no valid
    // date adds no place, and Photos still stands.
    const QDate date(day.year, day.month, day.day);
    if (date.isValid()) places.push_back(OnItsDay{date.startOfDay().toMSecsSinceEpoch(), day});
  }
  co_return places;
}

void IndexInfoSources::showInPlace(const std::string& id, const PhotoPlace& place) {
  if (!container_) return;
  std::shared_ptr<Router> router;
  try {
    router = container_->read(routerProvider);
  } catch (...) {
    return;
  }
  // The navigator has only a plain pointer; the shared one above keeps the router alive until
  // goToPlace returns.
  RouterNavigator navigator(router.get());
  goToPlace(*container_, navigator, id, place);
}

QCoro::Task<std::vector<InfoCollection>> IndexInfoSources::collections(std::vector<std::string> ids) {
  auto db = db_;
  if (!db) co_return std::vector<InfoCollection>{};
  // The worker gets its own copies of the handle and the ids, so it does not depend on this object
  // while it runs.
  auto work = onWorker([db, ids] { return collectionsNow(*db, ids); });
  co_return co_await std::move(work);
}

namespace {

IndexInfoSources::PeopleRows& peopleRows() {
  // Made on first use, so a factory can be set at any point of start-up, whatever the order in
  // which other statics are made.
  static IndexInfoSources::PeopleRows make;
  return make;
}

}  // namespace

void IndexInfoSources::setPeopleRows(PeopleRows make) {
  peopleRows() = std::move(make);
}

std::unique_ptr<QObject> IndexInfoSources::peopleRow() {
  // Without a factory there is no row, and callers must expect null.
  return peopleRows() ? peopleRows()() : nullptr;
}

}  // namespace ombrel::viewer
