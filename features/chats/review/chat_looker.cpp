/*
 * Looks at one chat photo or video frame and gives its sort and the known people on it. Pixels are
 * read on a worker; then the face request and the image embedding overlap, and the faces found are
 * clustered and matched with the people's ids. Face workers answer through callbacks, which an
 * awaiter turns into values or exceptions. A failed look ends as an empty result rather than an
 * exception, so one bad item does not stop its caller. Faces and embedder are each optional.
 */
#include "features/chats/review/chat_looker.h"

#include <cxxabi.h>

#include <coroutine>
#include <cstdlib>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/log/log.h"

namespace ombrel::chats {

namespace {

const ScopedLog kLog("chats");

// Has a type of its own because the log names just the type of a failure, not its message.
class ChatFacesFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resumes the awaiting coroutine with a face worker's reply.
template <class T>
struct FaceReplyAwaiter {
  std::function<void(std::function<void(people::FaceOutcome<T>)>)> send;
  std::optional<people::FaceOutcome<T>> outcome;

  bool await_ready() const noexcept { return false; }
  // The awaiter lives in the suspended coroutine's frame, so the callback may write to it. The
  // callback must come exactly once: without it the coroutine stays suspended, and a second call
  // would resume it at the wrong point. Resuming comes last because the awaiter may be gone
  // afterwards.
  void await_suspend(std::coroutine_handle<> handle) {
    send([this, handle](people::FaceOutcome<T> reply) {
      outcome = std::move(reply);
      handle.resume();
    });
  }
  T await_resume() {
    if (!outcome->ok()) throw ChatFacesFailure(outcome->error);
    return std::move(*outcome->value);
  }
};

class WorkerFaces final : public ChatFaces {
 public:
  explicit WorkerFaces(std::shared_ptr<people::FaceWorker> worker) : worker_(std::move(worker)) {}

  QCoro::Task<std::vector<people::FaceResult>> infer(Bytes rgba, int width, int height) override {
    // The copy in the coroutine's frame keeps the worker alive even if this object goes before the
    // reply.
    auto worker = worker_;
    auto reply = co_await FaceReplyAwaiter<people::InferReply>{
        [worker, rgba = std::move(rgba), width, height](auto done) mutable {
          worker->infer(std::move(rgba), width, height, false, std::move(done));
        },
        std::nullopt};
    co_return std::move(reply.faces);
  }
  QCoro::Task<std::vector<std::optional<int64_t>>> cluster(std::vector<std::vector<float>> vectors,
                                                           std::vector<double> scores) override {
    auto worker = worker_;
    co_return co_await FaceReplyAwaiter<people::ClusterReply>{
        [worker, vectors = std::move(vectors), scores = std::move(scores)](auto done) mutable {
          worker->cluster(std::move(vectors), std::move(scores), std::move(done));
        },
        std::nullopt};
  }
  void close() override { worker_->close(); }

 private:
  std::shared_ptr<people::FaceWorker> worker_;
};

std::string typeNameOf(const std::exception_ptr& error) {
  // Rethrowing is the way to reach the error's real type. A ChatFacesFailure loses its namespaces
  // and is logged under its bare name; anything not derived from std::exception becomes "unknown".
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    char* plain = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : typeid(e).name();
    // The demangled text is allocated with malloc and belongs to the caller; freeing null is
    // allowed.
    std::free(plain);
    // The last part of a qualified name, as the type calls itself.
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

std::shared_ptr<ChatFaces> faceWorkerFaces(std::shared_ptr<people::FaceWorker> worker) {
  return std::make_shared<WorkerFaces>(std::move(worker));
}

QCoro::Task<void> seedFaces(people::FaceWorker& worker, const ChatPeople& people) {
  // `worker` is held by reference, so the caller must keep it alive until the task is done.
  std::vector<int64_t> labels(people.labels().begin(), people.labels().end());
  co_await FaceReplyAwaiter<people::Done>{
      [&worker, labels = std::move(labels), vectors = people.vectors()](auto done) mutable {
        worker.seed(std::move(labels), std::move(vectors), std::move(done));
      },
      std::nullopt};
}

QCoro::Task<ChatSortVectors> loadSortVectors(ClipEmbedder& embedder) {
  // Prompts are embedded one after another, and the photo prompts are kept apart from the other
  // sorts. One failure ends the whole load with its exception, so no partial set is returned.
  ChatSortVectors vectors;
  for (auto sort : kChatNotPhotoSorts) {
    std::vector<std::vector<float>> texts;
    for (const auto& prompt : chatSortPrompts(sort))
      texts.push_back(co_await embedder.embedText(prompt));
    vectors.sorts.emplace_back(sort, std::move(texts));
  }
  for (const auto& prompt : chatSortPrompts(ChatPhotoSort::photo))
    vectors.photo.push_back(co_await embedder.embedText(prompt));
  co_return vectors;
}

// Embedder and prompts are kept together or not at all, since one is no use without the other. The
// prompts_ initializer reads embedder_, so the class has to declare embedder_ first.
ChatLooker::ChatLooker(std::shared_ptr<ClipEmbedder> embedder, std::optional<ChatSortVectors> prompts,
                       std::shared_ptr<ChatFaces> faces, ChatPeople people, ChatFrameSource frames)
    : embedder_(prompts ? std::move(embedder) : nullptr),
      prompts_(embedder_ ? std::move(prompts) : std::nullopt),
      faces_(std::move(faces)),
      people_(std::move(people)),
      frames_(std::move(frames)) {}

QCoro::Task<std::optional<ChatPhotoLook>> ChatLooker::look(ChatMedia media) {
  // Keep what this look uses alive even if the review lets the looker go meanwhile.
  auto embedder = embedder_;
  auto faces = faces_;
  const auto prompts = prompts_;
  const auto ids = people_.ids();
  std::optional<LookPixels> pixels;
  try {
    if (media.kind == ChatMediaKind::video) {
      auto frames = frames_;
      pixels = co_await onWorker([frames, path = media.path] {
        // Without a frame source, or without a frame from it, the video counts as unreadable and
        // the look is empty.
        auto jpeg = frames ? frames(path, kLookWidth) : std::nullopt;
        if (!jpeg) throw LookPixelsError("no frame");
        return frameLookPixels(*jpeg);
      });
    } else {
      pixels = co_await onWorker([path = media.path] { return readLookPixels(path); });
    }
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  try {
    // Optional because there is no request without faces. The pixels are copied for it only when
    // the embedder needs them afterwards.
    std::optional<QCoro::Task<std::vector<people::FaceResult>>> faceRequest;
    // Both requests run at once: the face one is sent before the image one is awaited.
    if (faces)
      faceRequest.emplace(
          faces->infer(embedder ? pixels->rgba : std::move(pixels->rgba), pixels->width, pixels->height));
    std::optional<std::vector<float>> vector;
    // Held back so that the face request, already under way, is awaited before the look gives up.
    // The await could not stand in the handler itself, where C++ forbids co_await.
    std::exception_ptr imageError;
    if (embedder) {
      try {
        vector = co_await embedder->embedImage(std::move(pixels->rgba), pixels->width, pixels->height);
      } catch (...) {
        imageError = std::current_exception();
      }
    }
    std::vector<people::FaceResult> found;
    if (faceRequest) found = co_await std::move(*faceRequest);
    if (imageError) std::rethrow_exception(imageError);

    ChatPhotoLook look;
    // Without a vector the item counts as a photo, so nothing is sorted out unseen.
    look.sort = vector && prompts ? sortFor(*prompts, *vector) : ChatPhotoSort::photo;
    if (faces && !found.empty()) {
      std::vector<std::vector<float>> vectors;
      std::vector<double> scores;
      // Vectors and scores are filled in step: the same index means the same face.
      for (auto& face : found) {
        vectors.push_back(std::move(face.vec));
        scores.push_back(face.quality);
      }
      const auto labels = co_await faces->cluster(std::move(vectors), std::move(scores));
      look.people = lookPeople(labels, ids);
    }
    co_return look;
  } catch (...) {
    kLog.w("looking at a chat photo failed: " + typeNameOf(std::current_exception()));
    co_return std::nullopt;
  }
}

QCoro::Task<void> ChatLooker::dispose() {
  // Looks still running hold their own references, so the objects outlive this call, though
  // closed. Just the embedder's closing is awaited.
  if (faces_) faces_->close();
  if (embedder_) co_await embedder_->close();
}

}  // namespace ombrel::chats
