/*
 * Connects the search screen to the open library and follows it as the library changes. Each
 * change of the database or the keys runs rebuild, which makes a new Held, moves the one model
 * into it and gives the model new parts. With a library open, listeners then feed the model its
 * loading state, content search, people and tags, and a coroutine fetches the op writer. Those
 * callbacks point into the current Held, so they are dropped before it is.
 */
#include "features/search/screens/search_screens_wiring.h"

#include <mutex>

#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/library_wiring.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/clip/index/clip_search.h"
#include "features/clip/providers/clip_providers.h"
#include "features/map/providers/map_providers.h"
#include "features/people/providers/people_providers.h"
#include "features/people/providers/people_queries.h"
#include "features/people/screens/people_texts.h"
#include "features/places/places/place_index.h"
#include "features/search/engine/index_search_source.h"
#include "features/search/screens/recent_search_provider.h"
#include "features/search/screens/search_screen_model.h"
#include "features/sync/status/sync_status_line.h"
#include "features/tags/data/tag_providers.h"
#include "features/timeline/model/viewer_args.h"

namespace ombrel {
namespace {

const QString kSearchScreen = QStringLiteral("SearchScreen");
// Runs during static initialisation, after kSearchScreen above it, since variables of one source
// file are initialised in order.
const bool kSearchScreenRegistered = [] {
  FeatureScreens::instance().add(kSearchScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Search/qml/SearchScreen.qml"));
  return true;
}();

// The image-text model's search behind the run's narrow view of it.
class ClipContentSearch final : public ContentSearch {
 public:
  explicit ClipContentSearch(std::shared_ptr<ClipSearch> clip) : clip_(std::move(clip)) {}
  // The text is taken by value so that it lives in the coroutine's frame while the search is
  // awaited.
  QCoro::Task<std::optional<std::vector<std::string>>> search(std::string text) override {
    co_return co_await clip_->search(std::move(text));
  }
  // Lets the listener in rebuild tell whether it already wraps the search it is given.
  const std::shared_ptr<ClipSearch>& clip() const { return clip_; }

 private:
  std::shared_ptr<ClipSearch> clip_;
};

// The op writer once the session has one; saving before then fails and is logged.
struct WriterHolder {
  std::mutex mutex;
  std::shared_ptr<sync::OpWriter> writer;
  // Returns a copy of the pointer, so the caller keeps its writer after the lock is released; null
  // until the coroutine in rebuild has stored one.
  std::shared_ptr<sync::OpWriter> get() {
    std::lock_guard lock(mutex);
    return writer;
  }
};

}  // namespace

// What one rebuild owns. The writer holder and the alive flag are shared because the coroutine
// that waits for the writer can outlast this object; the destructor lowers the flag, and the
// coroutine reads it through its own copy.
struct SearchScreensWiring::Held {
  std::shared_ptr<WriterHolder> writer = std::make_shared<WriterHolder>();
  std::unique_ptr<SearchScreenModel> model;
  std::shared_ptr<ClipContentSearch> content;
  std::unique_ptr<QObject> strip;
  bool loading = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~Held() { *alive = false; }
};

SearchScreensWiring::SearchScreensWiring(ProviderContainer& container, PeopleStripMaker peopleStrip)
    : container_(container),
      peopleStrip_(std::move(peopleStrip)),
      // The container keeps the list for the whole run; the model only borrows it.
      recent_(&container.notifier(recentSearchesProvider), [](RecentSearches*) {}) {
  // These two listeners call rebuild, so they are kept in library_, which rebuild leaves alone,
  // and not in subscriptions_, which it clears.
  library_.push_back(container_.listen(
      databaseProvider, [this](const auto&) { rebuild(); }, true));
  // A library just opened has its index before its keys: the search is wired again once both are there.
  library_.push_back(container_.listen(
      libraryKeysProvider, [this](const auto&) { rebuild(); }, true));
}

SearchScreensWiring::~SearchScreensWiring() {
  // The registry lets go of the model before held_ destroys it.
  FeatureScreens::instance().setModel(kSearchScreen, nullptr);
  library_.clear();
  subscriptions_.clear();
}

void SearchScreensWiring::rebuild() {
  // The old listeners hold a raw pointer to the old Held, so they go first.
  subscriptions_.clear();
  // One model for the wiring's life: the screen holds it, so a library switch swaps its parts.
  auto held = std::make_unique<Held>();
  if (held_) held->model = std::move(held_->model);
  // The old strip dies with the old Held, so the model lets go of it before the reset below.
  if (held->model) held->model->setPeopleStrip(nullptr);
  held_.reset();
  // The pointer stays valid when held is moved into held_ further down: the move passes on
  // ownership, and the object keeps its address.
  Held* raw = held.get();
  SearchScreenParts parts;
  parts.recent = recent_;
  parts.libraryLoading = [raw] { return raw->loading; };
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  // A failed read counts as no open library. Clearing db covers the case where the database was
  // read and the keys then failed.
  try {
    db = container_.read(databaseProvider);
    crypto = container_.read(cryptoBridgeProvider);
  } catch (...) {
    db = nullptr;
  }
  const bool open = db && crypto;
  auto* container = &container_;
  if (open) {
    auto places = [container]() -> QCoro::Task<PlaceBoxesFor> {
      auto resolver = co_await container->future(placesProvider);
      if (!resolver) co_return PlaceBoxesFor();
      auto index = resolver->sharedIndex();
      // The index moves into the returned function, which so carries its own handle on it.
      co_return [index](std::string_view query) { return index->boxesFor(query); };
    };
    parts.db = db;
    parts.source = std::make_shared<IndexSearchSource>(db, places);
    parts.crypto = crypto;
    // The writer is asked for at each call and not captured here, since it arrives later than this
    // line runs.
    parts.saved =
        std::make_shared<SavedSearchActions>(crypto, [writer = held->writer] { return writer->get(); });
    parts.openTag = [](const TagCount& tag) {
      // The router is looked up at the press, and without one the press does nothing.
      if (auto* router = AppRoot::instance().router()) router->push("/tags/photos", tag);
    };
    parts.openAllTags = [] {
      if (auto* router = AppRoot::instance().router()) router->push("/tags");
    };
    parts.openPerson = [](const std::string& key) {
      if (auto* router = AppRoot::instance().router()) router->push(people::personLocation(key));
    };
    parts.openAllPeople = [] {
      if (auto* router = AppRoot::instance().router()) router->push("/people");
    };
    parts.openViewer = [container](const std::vector<std::string>& ids, int index) {
      ViewerArgs args;
      args.ids = ids;
      args.index = index;
      args.scope = TimelineScope::files(ids);
      container->read(routerProvider)->push("/viewer", std::move(args));
    };
  }
  // On a kept model this also replaces the earlier libraryLoading callback, which pointed into the
  // Held that was reset above. Without an open library the parts carry only the recent searches
  // and that callback.
  if (held->model)
    held->model->setParts(std::move(parts));
  else
    held->model = std::make_unique<SearchScreenModel>(std::move(parts));
  held_ = std::move(held);
  FeatureScreens::instance().setModel(kSearchScreen, held_->model.get());
  if (!open) return;

  if (peopleStrip_) {
    raw->strip = peopleStrip_();
    raw->model->setPeopleStrip(raw->strip.get());
  }

  // The lambda captures nothing and takes everything as parameters: the closure is gone at the end
  // of this statement, while parameters are copied into the coroutine's frame.
  [](ProviderContainer* container, std::shared_ptr<WriterHolder> holder,
     std::shared_ptr<bool> alive) -> QCoro::Task<> {
    try {
      auto writer = co_await container->future(opWriterProvider);
      // The library may have changed during the wait, and then this writer is no longer wanted. If
      // the wait throws, the holder stays empty.
      if (!*alive) co_return;
      std::lock_guard lock(holder->mutex);
      holder->writer = writer;
    } catch (...) {
    }
  }(container, raw->writer, raw->alive);

  subscriptions_.push_back(container_.listen(
      libraryArrivalProvider,
      [raw](const LibraryArrival& arrival) {
        // Set before the signal, because whoever reads the empty view in answer to it asks
        // libraryLoading again.
        raw->loading = arrival == LibraryArrival::loading;
        Q_EMIT raw->model->changed();
      },
      true));
  subscriptions_.push_back(container_.listen(
      clipSearchProvider,
      [raw](const std::shared_ptr<ClipSearch>& clip) {
        // The same ClipSearch keeps its wrapper, so the model is handed the same pointer again; a
        // null one withdraws the content search.
        if (!raw->content || raw->content->clip() != clip)
          raw->content = clip ? std::make_shared<ClipContentSearch>(clip) : nullptr;
        raw->model->adoptContentSearch(raw->content);
      },
      true));
  subscriptions_.push_back(container_.listen(
      peopleIndexProvider,
      [raw](const AsyncValue<PeopleIndexPtr>& value) {
        // Without an index yet, the model keeps the people it has.
        if (!value.value() || !*value.value()) return;
        std::vector<LandingPerson> shown;
        for (const auto& person : peopleEntries(**value.value())) {
          if (shown.size() == 4) break;
          shown.push_back({person.key, person.cover.id, people::chipName(person)});
        }
        raw->model->setPeople(std::move(shown));
      },
      true));
  subscriptions_.push_back(container_.listen(
      libraryTagsProvider,
      [raw](const AsyncValue<TagCounts>& value) {
        // Tags still loading or absent leave the model's tags as they are.
        if (value.hasData() && *value.value()) raw->model->setTags(**value.value());
      },
      true));
}

}  // namespace ombrel
