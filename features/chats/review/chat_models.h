#pragma once

// The review's looker made from the models this computer has, and the shared source of video frames.

#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core_media/src/thumbnailer.h"
#include "features/chats/review/chat_looker.h"
#include "features/clip/model/clip_model_files.h"

namespace ombrel::chats {

// Video stills for one review: one thumbnailer, at most two videos at a time, each still made once.
class ChatFrames {
 public:
  explicit ChatFrames(std::shared_ptr<media::Thumbnailer> thumbnailer = nullptr);
  // The large thumbnail within `largeEdge`, none when the video gives no frame. Blocking.
  std::optional<Bytes> large(const std::string& path, int largeEdge);
  // The small still a tile shows (made with a large edge of 640), cached per path.
  std::optional<Bytes> still(const std::string& path);

 private:
  std::shared_ptr<media::Thumbnailer> thumbnailer_;
  std::mutex mutex_;
  std::condition_variable free_;
  int running_ = 0;
  std::map<std::string, std::optional<Bytes>> stills_;
};

// With both halves of the image-text model the looker sorts; with known faces it finds people. A model
// that fails to start is left out with a warning.
QCoro::Task<std::shared_ptr<ChatLooker>> makeChatLooker(std::shared_ptr<ClipModelFiles> files,
                                                        ChatPeople people,
                                                        std::shared_ptr<ChatFrames> frames);

}  // namespace ombrel::chats
