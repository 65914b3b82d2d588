/*
 * Binds the editor's services to the app's providers and image workers, and registers the edit
 * screen with its launcher. Opening goes in two steps: the opener installed here loads the file's
 * details and pushes "/edit" with an EditArgs, then the launcher finds those args again among the
 * router's pages by page key. Services that need a provider later keep a plain pointer to the
 * container, so it must outlive them and the tasks they start. Pixel work is handed to image
 * workers with its inputs held by the job.
 */
#include "features/edit/screens/edit_wiring.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>

#include "core/async/image_pool.h"
#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_media/src/edit/photo_detail.h"
#include "core_media/src/level/level_angle.h"
#include "features/edit/pictures/preview_decode.h"
#include "features/edit/screens/edit_opener.h"
#include "features/edit/tone/enhance_inputs.h"
#include "features/library/originals/original_cache.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/wiring/library_wiring.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel::edit {

namespace {

// A provider that throws on read counts as absent, so callers get null instead of an exception.
template <class T>
std::shared_ptr<T> readOrNone(ProviderContainer& container, const Provider<std::shared_ptr<T>>& provider) {
  try {
    return container.read(provider);
  } catch (...) {
    return nullptr;
  }
}

// The id is taken by value because a coroutine's frame copies its parameters; a reference could
// dangle after the first suspension. An error from the small thumbnail still reaches the caller.
QCoro::Task<std::shared_ptr<const Bytes>> thumbnailOf(ProviderContainer* container, std::string fileId) {
  std::shared_ptr<const Bytes> large;
  try {
    large = co_await container->future(largeThumbProvider(fileId));
  } catch (...) {
  }
  // A failed, null or empty large thumbnail all fall through to the small one. The fallback stands
  // after the try block because co_await is not allowed inside a catch handler.
  if (large && !large->empty()) co_return large;
  co_return co_await container->future(smallThumbProvider(fileId));
}

// `change` takes the whole settings and returns them with one field altered, so the other fields
// pass through as they were given.
QCoro::Task<> settingsChange(ProviderContainer* container, std::function<AppSettings(AppSettings)> change) {
  co_await container->notifier(appSettingsProvider).serial(std::move(change));
}

void openIn(ProviderContainer* container, std::string fileId) {
  EditOpenServices open;
  open.details = [container](std::string id) -> QCoro::Task<std::optional<sync::db::FileDetails>> {
    // The container is used before the first suspension: a lambda coroutine's captures live in the
    // closure, not in the coroutine's frame.
    auto repository = container->read(timelineRepositoryProvider);
    co_return co_await repository->fileDetails(std::move(id));
  };
  open.push = [](EditArgs args) {
    // Without a router the push is dropped silently.
    if (Router* router = AppRoot::instance().router()) router->push("/edit", std::move(args));
  };
  open.toast = [](const std::string& message, bool error) {
    showToast(message, std::nullopt, error ? ToastKind::error : ToastKind::info);
  };
  // Nobody awaits this task, so its empty continuation is tied to the application object.
  QCoro::connect(openEditor(std::move(open), std::move(fileId)), QCoreApplication::instance(), [] {});
}

}  // namespace

EditServices editServicesOf(ProviderContainer& container) {
  ProviderContainer* live = &container;
  EditServices s;
  // When the file actions cannot be read, saveEdit stays an empty function, and calling that
  // throws. Otherwise the captured pointer shares ownership of them for as long as the services
  // live.
  if (auto files = readOrNone(container, fileActionsProvider)) {
    s.saveEdit = [files](std::string id, std::optional<media::PhotoEdit> edit, std::string label, int turns) {
      return files->saveEdit(std::move(id), std::move(edit), std::move(label), turns);
    };
  }
  s.toast = [](const std::string& message, bool error) {
    showToast(message, std::nullopt, error ? ToastKind::error : ToastKind::info);
  };
  s.settings = [live]() -> std::optional<EnhanceSettings> {
    const auto& settings = live->read(appSettingsProvider);
    // Read anew at each call, so a later change is seen; until the settings have data the answer
    // is none, not the defaults of EnhanceSettings.
    if (!settings.hasData()) return std::nullopt;
    return EnhanceSettings{settings.value()->enhanceStrength, settings.value()->enhanceDenoise};
  };
  s.storeStrength = [live](double v) {
    return settingsChange(live, [v](AppSettings a) {
      a.enhanceStrength = v;
      return a;
    });
  };
  s.storeDenoise = [live](bool on) {
    return settingsChange(live, [on](AppSettings a) {
      a.enhanceDenoise = on;
      return a;
    });
  };
  s.thumbnail = [live](std::string id) { return thumbnailOf(live, std::move(id)); };
  // Both sizes are dropped because thumbnailOf may have answered with either one.
  s.refreshThumbnails = [live](const std::string& id) {
    live->invalidate(largeThumbProvider(id));
    live->invalidate(smallThumbProvider(id));
  };
  s.decode = [](std::shared_ptr<const Bytes> bytes) {
    // The job shares ownership of the bytes, so they last until it has run. It dereferences them
    // untested: callers must not pass the null that `thumbnail` can return.
    return onImageWorker("tone preview", [bytes] { return decodeForEnhance(*bytes); });
  };
  s.renderTone = [](std::shared_ptr<const Picture> preview, media::PhotoTone tone, double scale, QSize fit) {
    return onImageWorker("tone preview", [preview = std::move(preview), tone, scale, fit] {
      return renderTonedPreview(*preview, tone, scale, fit);
    });
  };
  s.levels = [](Picture preview) {
    // The picture is moved into the job, which then owns its pixels and depends on nothing of the
    // controller's.
    return onImageWorker("preview levels", [preview = std::move(preview)] {
      return Histogram::of(preview.rgba, preview.width, preview.height);
    });
  };
  s.level = [](Picture preview) {
    return onImageWorker("level", [preview = std::move(preview)] {
      return media::detectLevelAngle(preview.rgba, preview.width, preview.height);
    });
  };
  s.autoTone = [](Picture preview, std::optional<Picture> detail, std::vector<media::FaceBox> faces,
                  std::optional<int64_t> iso) {
    return autoToneOf(std::move(preview), std::move(detail), std::move(faces), iso);
  };
  // The photo's faces from the index (the Faces knob and Enhance) and, for Enhance's noise figure, the
  // centre of its original when this device has it cached.
  s.faceBoxes = [live](std::string id) {
    // The database is looked up at each call, and one that cannot be read is passed on as null.
    return enhanceFaceBoxes(readOrNone(*live, databaseProvider), std::move(id));
  };
  s.detailCrop = [live](std::string id) {
    return detailCropOf(readOrNone(*live, originalCacheProvider), std::move(id));
  };
  s.lookTiles = [](LookPixels picture, media::PhotoTone base) {
    return onImageWorker("look tiles",
                         [picture = std::move(picture), base] { return renderLookTiles(picture, base); });
  };
  s.clipboard = copiedLookStore();
  // The screen's own back signal closes its route; popping here as well closed the page under it too.
  return s;
}

std::unique_ptr<EditLauncher> wireEditScreen(ProviderContainer& container) {
  ProviderContainer* live = &container;
  // The first function runs on every services() call, so each editor gets its own freshly bound
  // set.
  auto launcher =
      std::make_unique<EditLauncher>([live] { return editServicesOf(*live); },
                                     [](const std::string& pageKey) -> std::optional<EditArgs> {
                                       Router* router = AppRoot::instance().router();
                                       if (!router) return std::nullopt;
                                       for (const RouterPage* page : router->currentPages()) {
                                         if (page->state.pageKey != pageKey) continue;
                                         // The pointer form of any_cast gives null on another type
                                         // instead of throwing, so a page with this key but other
                                         // args is passed over. The args are returned as a copy.
                                         if (const auto* args = std::any_cast<EditArgs>(&page->state.extra))
                                           return *args;
                                       }
                                       return std::nullopt;
                                     });
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("EditScreen"), QStringLiteral("qrc:/qt/qml/Ombrel/Edit/qml/EditScreen.qml"));
  // Only a plain pointer is handed over here; the caller owns the launcher through the returned
  // unique_ptr.
  screens.setModel(QStringLiteral("EditScreen"), launcher.get());
  setPhotoEditorOpener([live](std::string fileId) { openIn(live, std::move(fileId)); });
  return launcher;
}

}  // namespace ombrel::edit
