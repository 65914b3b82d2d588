#pragma once

// Looking at chat pictures with the models that are installed: the image-text model sorts them, the face
// models find the library's people on them. One looker per review; it runs on the UI thread's loop and
// its models work on their own threads.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_chats/src/readers/chat_model.h"
#include "features/chats/look/chat_look.h"
#include "features/clip/model/chat_people.h"
#include "features/clip/worker/clip_worker.h"
#include "features/people/worker/face_worker.h"

namespace ombrel::chats {

// The face side of a look.
class ChatFaces {
 public:
  virtual ~ChatFaces() = default;
  virtual QCoro::Task<std::vector<people::FaceResult>> infer(Bytes rgba, int width, int height) = 0;
  // One group label or none per face; 1..N are the seeded people.
  virtual QCoro::Task<std::vector<std::optional<int64_t>>> cluster(std::vector<std::vector<float>> vectors,
                                                                   std::vector<double> scores) = 0;
  // Waiting requests fail at once.
  virtual void close() = 0;
};

// A face worker as the looker's face side; seeding waits for the worker to serve.
std::shared_ptr<ChatFaces> faceWorkerFaces(std::shared_ptr<people::FaceWorker> worker);
QCoro::Task<void> seedFaces(people::FaceWorker& worker, const ChatPeople& people);

// A video's large thumbnail (JPEG) within `largeEdge`, none when no frame can be made. Blocking.
using ChatFrameSource = std::function<std::optional<Bytes>(const std::string& path, int largeEdge)>;

// Embeds the prompts of every sort, one at a time, in order.
QCoro::Task<ChatSortVectors> loadSortVectors(ClipEmbedder& embedder);

class ChatLooker {
 public:
  ChatLooker(std::shared_ptr<ClipEmbedder> embedder, std::optional<ChatSortVectors> prompts,
             std::shared_ptr<ChatFaces> faces, ChatPeople people, ChatFrameSource frames);

  bool canSort() const { return embedder_ != nullptr; }
  bool hasFaces() const { return faces_ != nullptr; }
  // None when the picture cannot be read or a model fails.
  QCoro::Task<std::optional<ChatPhotoLook>> look(ChatMedia media);
  // Closes the face side without waiting, then the image-text model, waiting for it.
  QCoro::Task<void> dispose();

 private:
  std::shared_ptr<ClipEmbedder> embedder_;
  std::optional<ChatSortVectors> prompts_;
  std::shared_ptr<ChatFaces> faces_;
  ChatPeople people_;
  ChatFrameSource frames_;
};

}  // namespace ombrel::chats
