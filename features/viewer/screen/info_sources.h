#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer {

// The places seen from the scope the user came from, which is left out: the Photos timeline from any view
// of it, the day from that day, the album from itself.
std::vector<PhotoPlace> placesSeenFrom(std::vector<PhotoPlace> places, const TimelineScope& from);

// The info panel's collections from the local index, read off the UI thread: names as stored, the path
// made of the parents' names from the top down.
class IndexInfoSources final : public InfoSources {
 public:
  // `container` (optional) is where the grids take their reveal requests and the router from.
  IndexInfoSources(std::shared_ptr<sync::db::LibraryDb> db,
                   std::shared_ptr<TimelineRepository> repository = {},
                   ProviderContainer* container = nullptr)
      : db_(std::move(db)), repository_(std::move(repository)), container_(container) {
    followTags();
  }
  QCoro::Task<std::vector<InfoCollection>> collections(std::vector<std::string> ids) override;
  // Photos and the file's day while it is neither archived nor hidden; nothing once it is trashed or gone.
  QCoro::Task<std::vector<PhotoPlace>> placesOf(std::string id) override;
  void showInPlace(const std::string& id, const PhotoPlace& place) override;
  // The library's tags as last counted (most used first); none until counted or without a container.
  std::vector<std::string> libraryTags() override { return *tags_; }
  std::unique_ptr<QObject> peopleRow() override;
  // How the app makes the people row; set once by its wiring (the viewer itself links no people).
  using PeopleRows = std::function<std::unique_ptr<QObject>()>;
  static void setPeopleRows(PeopleRows make);
  // The same read, on the calling thread.
  static std::vector<InfoCollection> collectionsNow(sync::db::LibraryDb& db,
                                                    const std::vector<std::string>& ids);

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<TimelineRepository> repository_;
  void followTags();

  ProviderContainer* container_ = nullptr;
  std::shared_ptr<std::vector<std::string>> tags_ = std::make_shared<std::vector<std::string>>();
  std::optional<Subscription> tagsSubscription_;
};

}  // namespace ombrel::viewer
