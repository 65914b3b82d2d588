/*
 * Connects the viewer to the running app: it gathers what the viewer needs from the provider
 * container into one ViewerServices and sets the launcher as the "ViewerScreen" model. Small
 * adapters turn providers and plain callbacks into the viewer's interfaces. Two static slots hold
 * the enhance toggle and the look clipboard; the services callback reads them whenever it runs, so
 * a slot filled later counts from the next bundle on. The container is held by pointer or
 * reference and has to outlive the launcher and its services.
 */
#include "features/viewer/screen/viewer_wiring.h"
#include "features/archive/actions/archive_actions.h"

#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/library/fetcher/original_release.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/providers/thumb_providers.h"
#include "features/map/providers/map_providers.h"
#include "features/map/rules/map_camera.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/viewer/screen/info_sources.h"
#include "features/viewer/screen/snapshot_entries.h"
#include "features/viewer/screen/viewer_bursts.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/video/qt_video_player.h"

#include <QDir>
#include <QFileInfo>

namespace ombrel::viewer {
namespace {

// A provider still "wired by the app" gives nothing: the viewer then shows what it can without it.
template <class P>
auto readOrNone(ProviderContainer& container, const P& provider)
    -> std::decay_t<decltype(container.read(provider))> {
  // Every exception is caught, so a provider that fails while building reads the same as one that
  // was not wired. Callers have to test for the empty value.
  try {
    return container.read(provider);
  } catch (...) {
    return {};
  }
}

// The thumbnail cache's memory, for a page's first picture (the pages fetch the rest themselves), and the
// files' edits and turns as the grid shows them.
class ViewerThumbs final : public library::ThumbSource {
 public:
  ViewerThumbs(std::shared_ptr<library::ThumbCache> cache, ProviderContainer& container)
      : cache_(std::move(cache)), facts_(container) {}
  Picture memoryHit(std::string_view fileId, ThumbKind kind) override {
    return cache_ ? cache_->memoryHit(fileId, kind) : nullptr;
  }
  // Nothing is fetched here: `done` runs with null inside the call, before the empty hold is
  // returned, so a caller must be ready for it then. That is also why isPending() can answer false
  // for any file.
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view fileId, ThumbKind kind) override {
    if (cache_) cache_->drop(fileId, kind);
  }
  bool isPending(std::string_view) override { return false; }
  int quarterTurns(std::string_view fileId) override { return facts_.quarterTurns(fileId); }
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override { return facts_.edit(fileId); }
  Hold watchFacts(std::function<void()> changed) override { return facts_.watchFacts(std::move(changed)); }

 private:
  std::shared_ptr<library::ThumbCache> cache_;
  ProviderThumbSource facts_;
};

// Sound only with a sound server to talk to: asking the devices without one only warns, and the picture
// plays either way.
bool soundServerPresent() {
  // A set PULSE_SERVER counts as present without trying a connection. Otherwise the socket is
  // looked for, such as /run/user/1000/pulse/native. The empty check matters because QDir takes an
  // empty path as the working directory.
  if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("pulse/native")));
}

// The place names from the bundled town table, and the map's focused page.
class AppViewerPlaces final : public ViewerPlaces {
 public:
  explicit AppViewerPlaces(ProviderContainer& container) : container_(container) {
    // Loading starts with the first viewer, so the names are there by the time a panel asks.
    loadedPlaces(container_);
  }
  std::optional<std::string> placeLabel(double lat, double lon) override {
    auto places = loadedPlaces(container_);
    if (!places) return std::nullopt;
    auto place = places->placeAt(lat, lon);
    return place ? std::optional(places->label(*place)) : std::nullopt;
  }
  // States without data are skipped, so `loaded` does not run for them. The Subscription is handed
  // out as an untyped shared pointer and ends with its last holder.
  std::shared_ptr<void> whenLoaded(std::function<void()> loaded) override {
    try {
      return std::make_shared<Subscription>(container_.listen(
          placesProvider,
          [loaded](const AsyncValue<std::shared_ptr<const PlaceResolver>>& value) {
            if (value.hasData()) loaded();
          },
          false));
    } catch (...) {
      return nullptr;
    }
  }
  void showOnMap(double lat, double lon) override {
    try {
      container_.read(routerProvider)->push("/map/focus", MapFocus{lat, lon});
    } catch (...) {
    }
  }

 private:
  ProviderContainer& container_;
};

// A function-local static is built on first use, so the setter works even during static
// initialization. The reference lets the setter and the wiring share one slot.
std::function<QCoro::Task<>(std::string)>& enhanceToggleSlot() {
  static std::function<QCoro::Task<>(std::string)> toggle;
  return toggle;
}

// Holds its own copy of the toggle, so setting the slot again leaves existing enhancers as they
// were. Calling an empty function would throw, so this is built only from a filled slot.
class AppViewerEnhancer final : public ViewerEnhancer {
 public:
  explicit AppViewerEnhancer(std::function<QCoro::Task<>(std::string)> toggle) : toggle_(std::move(toggle)) {}
  QCoro::Task<> toggle(std::string id) override { return toggle_(std::move(id)); }

 private:
  std::function<QCoro::Task<>(std::string)> toggle_;
};

ViewerLookClipboard& lookClipboardSlot() {
  static ViewerLookClipboard clipboard;
  return clipboard;
}

// Forwards to the four callbacks without checking them, so it must be built only when all four are
// set.
class AppViewerLooks final : public ViewerLooks {
 public:
  explicit AppViewerLooks(ViewerLookClipboard clipboard) : clipboard_(std::move(clipboard)) {}
  QCoro::Task<> copy(std::string id) override { return clipboard_.copy(std::move(id)); }
  QCoro::Task<> paste(std::vector<std::string> ids) override { return clipboard_.paste(std::move(ids)); }
  bool holdsLook() const override { return clipboard_.holdsLook(); }
  bool hasLook(const std::string& id) const override { return clipboard_.hasLook(id); }

 private:
  ViewerLookClipboard clipboard_;
};

}  // namespace

void setViewerLookClipboard(ViewerLookClipboard clipboard) {
  lookClipboardSlot() = std::move(clipboard);
}

void setViewerEnhanceToggle(std::function<QCoro::Task<>(std::string id)> toggle) {
  enhanceToggleSlot() = std::move(toggle);
}

std::unique_ptr<ViewerLauncher> wireViewerScreen(ProviderContainer& container) {
  ProviderContainer* live = &container;
  chooseMediaBackend();
  // One set of players serves every bundle, and the sound server is looked for just once, here;
  // one that starts later goes unnoticed.
  auto players = std::make_shared<QtVideoPlayers>(soundServerPresent());
  // The trim screen plays its local copy through the same players.
  library::DesktopTrimScreens::usePlayers(players);
  auto launcher = std::make_unique<ViewerLauncher>(
      [live, players] {
        ViewerServices services;
        services.fetcher = readOrNone(*live, mediaFetcherProvider);
        // Keeps this bundle's own fetcher, so a file is released through the same one that opened
        // it.
        services.originalDone = [fetcher = services.fetcher](const std::string& id) {
          library::releaseOpenedFileOffUi(fetcher, id);
        };
        services.actions = readOrNone(*live, fileActionsProvider);
        services.pending = readOrNone(*live, pendingActionsProvider);
        services.copies = readOrNone(*live, photoHandoffProvider);
        services.repository = readOrNone(*live, timelineRepositoryProvider);
        services.localCopies = readOrNone(*live, localFileLocatorProvider);
        // Takes the repository read above, so this step cannot move before it. Without a database
        // the info sources stay null.
        if (auto db = readOrNone(*live, databaseProvider))
          services.infoSources = std::make_shared<IndexInfoSources>(db, services.repository, live);
        services.places = std::make_shared<AppViewerPlaces>(*live);
        services.thumbs = std::make_shared<ViewerThumbs>(readOrNone(*live, thumbCacheProvider), *live);
        // Each call makes fresh entries, because a ViewerEntries holds a single change callback
        // and two viewers would overwrite each other's.
        services.entriesFor = [live](const TimelineScope& scope) -> std::shared_ptr<ViewerEntries> {
          return std::make_shared<SnapshotViewerEntries>(*live, scope);
        };
        services.players = players;
        if (auto db = readOrNone(*live, databaseProvider))
          services.motions = std::make_shared<IndexMotions>(db);
        // The editor and the look clipboard come with their own parts; until then their buttons, keys and
        // menu entries stay away.
        services.archive = readOrNone(*live, archive::archiveActionsProvider);
        if (enhanceToggleSlot()) services.enhancer = std::make_shared<AppViewerEnhancer>(enhanceToggleSlot());
        // A clipboard with `copy` set but `paste` missing counts as absent, since calling the
        // empty one would throw.
        if (const auto& looks = lookClipboardSlot();
            looks.copy && looks.paste && looks.holdsLook && looks.hasLook)
          services.looks = std::make_shared<AppViewerLooks>(looks);
        services.bursts = std::make_shared<AppViewerBursts>(*live);
        services.merger = readOrNone(*live, burstMergerProvider);
        services.deleteQuestion = [live](std::vector<std::string> ids) {
          return trash::permanentDeleteQuestionFor(*live, std::move(ids));
        };
        services.features = ViewerFeatures{.info = true, .menu = true, .enhance = true, .archive = true};
        return services;
      },
      [](const std::string& pageKey) -> std::optional<ViewerArgs> {
        // Finds the arguments carried by the open page with this key. The pointer form of any_cast
        // gives null for an extra of another type, so the search goes on instead of throwing. The
        // result is a copy and outlives the page.
        Router* router = AppRoot::instance().router();
        if (!router) return std::nullopt;
        for (const RouterPage* page : router->currentPages()) {
          if (page->state.pageKey != pageKey) continue;
          if (const auto* args = std::any_cast<ViewerArgs>(&page->state.extra)) return *args;
        }
        return std::nullopt;
      });
  // Only a raw pointer is registered; ownership goes to the caller.
  FeatureScreens::instance().setModel(QStringLiteral("ViewerScreen"), launcher.get());
  return launcher;
}

}  // namespace ombrel::viewer
