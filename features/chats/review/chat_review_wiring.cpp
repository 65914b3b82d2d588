/*
 * Binds the opening of chat reviews to the live app: it fills a set of callbacks from the
 * container's services, builds a controller on them and shows it as the model of the review
 * screen. One shared state holds the current controller, its two subscriptions and the callback
 * owed to whoever opened the review. Opening another review tears the current one down first, and
 * the controller's own close signal takes the same steps. The container is kept as a bare pointer,
 * so it has to outlive this object and its reviews.
 */
#include "features/chats/review/chat_review_wiring.h"

#include <QPointer>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "features/chats/import/chat_import_services.h"
#include "features/chats/look/chat_people_load.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/chats/screens/chats_model.h"
#include "features/clip/providers/clip_providers.h"
#include "features/moments/index/moments_providers.h"
#include "features/people/providers/people_providers.h"

namespace ombrel::chats {

namespace {
// The screen is registered and its model set or cleared under this one name, so these calls must
// all use it.
const QString kScreen = QStringLiteral("ChatReviewScreen");
}  // namespace

// Shared so that callbacks can hold it weakly. The namer lives across reviews and is null without
// a channel registry; review, people, moments and closed belong to the current review and are
// replaced together.
struct ChatReviewWiring::State {
  ProviderContainer* container = nullptr;
  std::shared_ptr<ChannelChatNamer> namer;
  std::unique_ptr<ChatReviewController> review;
  std::optional<Subscription> people;
  std::optional<Subscription> moments;
  std::function<void()> closed;
};

namespace {

ChatReviewParts liveParts(const std::shared_ptr<ChatReviewWiring::State>& state) {
  ProviderContainer* box = state->container;
  ChatReviewParts parts;
  std::string inbox;
  // A throw here leaves inbox empty, and the review can still open.
  try {
    inbox = (box->read(appDirsProvider).support() / "chat_inbox").string();
  } catch (const std::exception&) {
  }
  parts.read = [inbox](std::string path, std::function<void(int64_t, int64_t)> progress) {
    return loadChatExportPreview(path, inbox, std::move(progress), {});
  };
  // The container is read before the work is handed over; the worker gets only the database
  // handle. The other database parts follow the same pattern.
  parts.libraryIndex = [box]() -> QCoro::Task<SharedLibraryIndex> {
    auto db = box->read(databaseProvider);
    co_return co_await onWorker([db]() -> SharedLibraryIndex {
      return std::make_shared<ChatLibraryIndex>(loadChatLibraryIndex(*db));
    });
  };
  parts.loadPeople = [box](SharedPeopleIndex index) -> QCoro::Task<ChatPeople> {
    auto db = box->read(databaseProvider);
    co_return co_await onWorker([db, index] { return loadChatPeople(*db, *index); });
  };
  // Must be set before makeLooker, whose capture copies this pointer so that looker and controller
  // share the same frames.
  parts.frames = std::make_shared<ChatFrames>();
  parts.makeLooker = [box, frames = parts.frames](ChatPeople people) {
    std::shared_ptr<ClipModelFiles> files;
    // When the provider throws, files stays null and the looker is made without model files.
    try {
      files = box->read(clipModelsOrNullProvider);
    } catch (const std::exception&) {
    }
    return makeChatLooker(files, std::move(people), frames);
  };
  parts.namer = state->namer;
  parts.readNamesSetting = [box]() -> QCoro::Task<std::optional<std::string>> {
    auto db = box->read(databaseProvider);
    co_return co_await onWorker([db] { return sync::db::getKv(*db, kNamesFromMessagesKey); });
  };
  // On is stored as no row at all and off as "0", so a database that never held the key reads the
  // same as one switched back on.
  parts.writeNamesSetting = [box](bool on) -> QCoro::Task<void> {
    auto db = box->read(databaseProvider);
    co_await onWorker([db, on] {
      if (on)
        sync::db::deleteKv(*db, kNamesFromMessagesKey);
      else
        db->putKv(kNamesFromMessagesKey, "0");
    });
  };
  parts.import = [box](ChatApp app, bool move, std::vector<ChatImportChoice> choices,
                       std::function<void(double)> progress, std::function<void(int64_t)> joined) {
    auto services = chatImportServices(*box, std::move(progress));
    auto join = services.join;
    // Wraps the service's join to report how many files joined. The count goes out only after the
    // join has finished, and the caller still gets the same number.
    services.join = [join, joined](std::string collectionId,
                                   std::vector<std::string> fileIds) -> QCoro::Task<int64_t> {
      const int64_t n = co_await join(std::move(collectionId), std::move(fileIds));
      joined(n);
      co_return n;
    };
    return runChatImport(std::move(services), app, move, std::move(choices));
  };
  parts.toast = [](const std::string& text, bool error) {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  };
  // With an album the import ends on that album; without one the review's page is popped.
  parts.finished = [box](std::optional<std::string> album) {
    try {
      auto router = box->read(routerProvider);
      if (album)
        openImportedAlbum(*router, *album);
      else
        router->pop();
    } catch (const std::exception&) {
    }
  };
  return parts;
}

}  // namespace

ChatReviewWiring::ChatReviewWiring(ProviderContainer& container, ChannelRegistry* channels)
    : state_(std::make_shared<State>()) {
  state_->container = &container;
  if (channels) state_->namer = std::make_shared<ChannelChatNamer>(*channels);
  FeatureScreens::instance().add(kScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/ChatReview/qml/ChatReviewScreen.qml"));
  // The bound callback lives outside this object, so it holds the state weakly: a call after the
  // state is gone does nothing.
  std::weak_ptr<State> weak = state_;
  bindChatReview([weak](const std::string& path, const std::string& title, std::function<void()> closed) {
    auto state = weak.lock();
    if (!state) return;
    // One review at a time: a new one replaces the one before.
    state->people.reset();
    state->moments.reset();
    // Released first, so the unique_ptr doesn't delete it on the spot: deleteLater waits for the
    // event loop, as the controller may still have calls running.
    if (state->review) state->review.release()->deleteLater();
    // The callback is taken out before it runs, so it's called once even if it leads back here.
    if (state->closed) std::exchange(state->closed, nullptr)();
    state->closed = std::move(closed);
    state->review = std::make_unique<ChatReviewController>(liveParts(state), path, title);
    ChatReviewController* review = state->review.get();
    QObject::connect(review, &ChatReviewController::screenClosed, review, [weak, review] {
      auto state = weak.lock();
      // A late signal from a replaced review must not tear down the newer one, so only the current
      // controller gets past this.
      if (!state || state->review.get() != review) return;
      state->people.reset();
      state->moments.reset();
      // The screen lets go of the model before its deletion is scheduled.
      FeatureScreens::instance().setModel(kScreen, nullptr);
      state->review.release()->deleteLater();
      if (state->closed) std::exchange(state->closed, nullptr)();
    });
    auto& box = *state->container;
    QPointer<ChatReviewController> guard(review);
    // A value still loading is skipped. An error passes on nullptr, so the controller hears that
    // no people are coming instead of getting no answer. The moments below work alike.
    state->people.emplace(box.listen(
        peopleIndexProvider,
        [guard](const auto& value) {
          if (guard && value.value()) guard->providePeople(*value.value());
        },
        true,
        [guard](std::exception_ptr) {
          if (guard) guard->providePeople(nullptr);
        }));
    state->moments.emplace(box.listen(
        momentsProvider,
        [guard](const auto& value) {
          if (guard && value.value()) guard->provideMoments(*value.value());
        },
        true,
        [guard](std::exception_ptr) {
          if (guard) guard->provideMoments(nullptr);
        }));
    // The model is set and the review started before the route is pushed, so the page finds its
    // controller when it opens.
    FeatureScreens::instance().setModel(kScreen, review);
    review->start();
    try {
      box.read(routerProvider)->push("/settings/chats/review");
    } catch (const std::exception&) {
    }
  });
}

ChatReviewWiring::~ChatReviewWiring() {
  // Unbinding comes first, so no new review can start while the rest is taken down.
  bindChatReview({});
  FeatureScreens::instance().setModel(kScreen, nullptr);
  state_->people.reset();
  state_->moments.reset();
}

}  // namespace ombrel::chats
