/*
 * Builds a looker from whichever models can start, and makes video frames on the calling thread
 * under one shared limit. The image-text half and the face half start one after the other and fail
 * apart from each other: a failure is logged by its type and leaves that half null, and the looker
 * is made either way. The looker reaches the frames through a callback that shares ownership of
 * them.
 */
#include "features/chats/review/chat_models.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/log/log.h"
#include "features/clip/providers/clip_providers.h"
#include "features/people/engine/face_engine.h"
#include "features/people/engine/face_model_assets.h"
#include "features/upload/pending/pending_previews.h"

namespace ombrel::chats {

namespace {

const ScopedLog kModelsLog("chats");
constexpr int kStillEdge = 640;
constexpr int kFramesAtOnce = 2;

// An exception_ptr cannot be inspected directly, so it is rethrown and the catch clauses name it.
// They are tried from the top, so the specific types must stay above std::exception.
std::string errorTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ClipModelMissing&) {
    return "ClipModelMissing";
  } catch (const ClipWorkerError&) {
    return "ClipWorkerError";
  } catch (const people::FaceError&) {
    return "FaceError";
  } catch (const std::exception&) {
    return "Exception";
  } catch (...) {
    return "Error";
  }
}

// Waits for a face worker to serve: nothing, or its start-up failure.
struct FaceStartAwaiter {
  // The outer optional says whether the worker has reported; the inner one holds the failure text,
  // or nothing when it serves.
  std::shared_ptr<std::optional<std::optional<std::string>>> outcome;
  std::shared_ptr<std::coroutine_handle<>> waiting;
  // A report that came before the co_await found no handle to resume, so the coroutine must not
  // suspend then.
  bool await_ready() const noexcept { return outcome->has_value(); }
  void await_suspend(std::coroutine_handle<> handle) { *waiting = handle; }
  std::optional<std::string> await_resume() const { return **outcome; }
};

}  // namespace

ChatFrames::ChatFrames(std::shared_ptr<media::Thumbnailer> thumbnailer)
    : thumbnailer_(thumbnailer ? std::move(thumbnailer) : std::make_shared<media::Thumbnailer>()) {}

std::optional<Bytes> ChatFrames::large(const std::string& path, int largeEdge) {
  {
    std::unique_lock lock(mutex_);
    // Waits on the count that still() also uses, so both kinds of frame together keep to the
    // limit.
    free_.wait(lock, [this] { return running_ < kFramesAtOnce; });
    ++running_;
  }
  std::optional<Bytes> frame;
  // A std::exception becomes "no frame", so that the slot is still given back below.
  try {
    if (auto set = makeThumbnails(*thumbnailer_, path, media::MediaKind::video, largeEdge))
      frame = set->large();
  } catch (const std::exception&) {
  }
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  free_.notify_one();
  return frame;
}

std::optional<Bytes> ChatFrames::still(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // A stored none is a hit too: a video that gave no still is not tried again.
    if (auto it = stills_.find(path); it != stills_.end()) return it->second;
  }
  std::optional<Bytes> small;
  {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return running_ < kFramesAtOnce; });
    ++running_;
  }
  try {
    if (auto set = makeThumbnails(*thumbnailer_, path, media::MediaKind::video, kStillEdge))
      small = set->small();
  } catch (const std::exception&) {
  }
  {
    std::lock_guard lock(mutex_);
    --running_;
    stills_[path] = small;
  }
  free_.notify_one();
  return small;
}

QCoro::Task<std::shared_ptr<ChatLooker>> makeChatLooker(std::shared_ptr<ClipModelFiles> files,
                                                        ChatPeople people,
                                                        std::shared_ptr<ChatFrames> frames) {
  std::shared_ptr<ClipEmbedder> embedder;
  std::optional<ChatSortVectors> prompts;
  const ClipParts both{ClipPart::vision, ClipPart::text};
  if (files && files->presentParts() == both) {
    try {
      embedder = co_await openClipEmbedder(files, both, 2);
      prompts = co_await loadSortVectors(*embedder);
    } catch (...) {
      kModelsLog.w("chat photos are not sorted: " + errorTypeName(std::current_exception()));
      prompts.reset();
    }
    // The embedder opened but its prompts failed; without it canSort() is false.
    if (embedder && !prompts) {
      try {
        co_await embedder->close();
      } catch (...) {
      }
      embedder.reset();
    }
  }

  std::shared_ptr<ChatFaces> faces;
  if (!people.isEmpty()) {
    std::shared_ptr<people::FaceWorker> worker;
    try {
      auto [detector, recogniser] = people::readFaceModels();
      auto outcome = std::make_shared<std::optional<std::optional<std::string>>>();
      auto waiting = std::make_shared<std::coroutine_handle<>>();
      worker = people::FaceWorker::spawn(
          std::move(detector), std::move(recogniser), 2, people::faceEngineOpener(),
          [](std::function<void()> task) {
            // Queues the task for the application object's thread, whose event loop runs it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
          },
          [outcome, waiting](std::optional<std::string> failure) {
            *outcome = failure;
            // The handle is cleared before resuming, so a second report cannot resume the
            // coroutine twice.
            if (*waiting) std::exchange(*waiting, nullptr).resume();
          });
      if (auto failure = co_await FaceStartAwaiter{outcome, waiting})
        throw people::FaceModelUnreadable(*failure);
      // Seeding ends before any picture is looked at, which gives the known people the labels
      // 1..N.
      co_await seedFaces(*worker, people);
      faces = faceWorkerFaces(worker);
    } catch (...) {
      kModelsLog.w("chat photos are not searched for people: " + errorTypeName(std::current_exception()));
      if (worker) worker->close();
      faces.reset();
    }
  }
  ChatFrameSource source;
  if (frames)
    source = [frames](const std::string& path, int largeEdge) { return frames->large(path, largeEdge); };
  co_return std::make_shared<ChatLooker>(embedder, prompts, faces, std::move(people), std::move(source));
}

}  // namespace ombrel::chats
