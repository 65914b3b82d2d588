/*
 * Joins the burst screen to the running app by packing the library's providers, the merge, toasts
 * and the router into one set of callbacks. wireBurstScreen registers a launcher that can build
 * that set and can look up a page's arguments by its page key; openBurst pushes the page those
 * arguments travel with. The callbacks hold a plain pointer to the container, so it must outlive
 * the launcher and every set built from it.
 */
#include "features/bursts/screens/burst_wiring.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <algorithm>

#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/toast_state.h"
#include "features/bursts/merge/burst_merge_run.h"
#include "features/bursts/providers/burst_providers.h"
#include "features/calendar/days/capture_date_time.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::bursts {

namespace {

std::optional<double> largestScreenSide() {
  std::optional<double> largest;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QSizeF size = QSizeF(screen->size()) * screen->devicePixelRatio();
    largest = std::max(largest.value_or(0), std::max(size.width(), size.height()));
  }
  return largest;
}

BurstServices servicesOf(ProviderContainer& container) {
  BurstServices s;
  ProviderContainer* live = &container;
  s.shots = [live](const std::string& key,
                   std::function<void(std::optional<std::vector<BurstShot>>)> onShots) {
    // Shared because the value callback and the error callback both need the one function.
    auto shared =
        std::make_shared<std::function<void(std::optional<std::vector<BurstShot>>)>>(std::move(onShots));
    auto sub = std::make_shared<Subscription>(live->listen(
        burstShotsProvider(key),
        [shared](const auto& value) {
          // A value wins over an error. With neither, nothing is reported and the screen goes on
          // waiting; nullopt means the load failed.
          if (value.value())
            (*shared)(*value.value());
          else if (value.hasError())
            (*shared)(std::nullopt);
        },
        true, [shared](std::exception_ptr) { (*shared)(std::nullopt); }));
    // The type is erased, but dropping the last copy still destroys the Subscription.
    return std::static_pointer_cast<void>(sub);
  };
  // The frames' looks are not measured yet in this build: the proposal goes by the files alone.
  try {
    s.fetcher = container.read(mediaFetcherProvider);
  } catch (...) {
    s.fetcher = nullptr;
  }
  // One question object serves every trash confirmation made through this set of services.
  auto question = std::make_shared<library::DesktopHandoffQuestion>();
  s.confirmTrash = [live, question](QPointer<QObject> context, std::vector<std::string> ids) {
    return duplicates::confirmTrash(*live, std::move(context), std::move(ids), *question);
  };
  s.apply = [live](std::set<std::string> kept, BurstApplied onApplied, bool picked,
                   std::vector<BurstShot> frames, std::string suggested) {
    return applyBurstDecision(*live, std::move(kept), std::move(onApplied), picked, std::move(frames),
                              std::move(suggested));
  };
  s.merge = [live](std::vector<std::string> ids, std::optional<std::string> reference) {
    // Started without waiting for the result. The context is the application rather than the
    // screen, so the connection does not depend on the screen staying open.
    QCoro::connect(runBurstMerge(*live, std::move(ids), std::move(reference)), QCoreApplication::instance(),
                   [] {});
  };
  s.toast = [](const std::string& text) { showToast(text); };
  s.leave = [] {
    if (Router* router = AppRoot::instance().router()) router->pop();
  };
  s.captureDate = [](const BurstShot& shot, bool withTime) {
    const QDateTime at = captureDateTime(shot.captureMs, shot.tzOffsetMin);
    // A fixed locale keeps the month names English whatever the system language is.
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    return english.toString(at, withTime ? QStringLiteral("d MMM yyyy, HH:mm") : QStringLiteral("d MMM yyyy"))
        .toStdString();
  };
  // Read once here; a screen attached later does not change the limit of this set.
  s.displayDecodeEdge = viewer::decodeSideLimit(largestScreenSide());
  s.facts = std::make_shared<ProviderThumbSource>(container);
  return s;
}

}  // namespace

std::unique_ptr<BurstLauncher> wireBurstScreen(ProviderContainer& container) {
  ProviderContainer* live = &container;
  auto launcher =
      std::make_unique<BurstLauncher>([live] { return servicesOf(*live); },
                                      [](const std::string& pageKey) -> std::optional<BurstArgs> {
                                        Router* router = AppRoot::instance().router();
                                        if (!router) return std::nullopt;
                                        for (const RouterPage* page : router->currentPages()) {
                                          if (page->state.pageKey != pageKey) continue;
                                          // The pointer form of any_cast gives null for a page
                                          // carrying something else, so the search moves on
                                          // instead of throwing.
                                          if (const auto* args = std::any_cast<BurstArgs>(&page->state.extra))
                                            return *args;
                                        }
                                        return std::nullopt;
                                      });
  // Registration gets a plain pointer while the caller receives ownership, so the caller has to
  // keep the launcher alive as long as the screen can be opened.
  registerBurstScreen(launcher.get());
  return launcher;
}

void openBurst(ProviderContainer& container, BurstArgs args) {
  if (args.files.size() < 2) return;
  try {
    if (auto router = container.read(routerProvider)) router->push("/burst", std::move(args));
  } catch (...) {
    // No router: the app is not shown.
  }
}

}  // namespace ombrel::bursts
