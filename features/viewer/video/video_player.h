#pragma once

// The platform player as the video page sees it, so the page's states are tested with a fake.

#include <QObject>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::viewer {

struct VideoPlayerState {
  bool initialised = false;
  bool playing = false;
  bool buffering = false;
  bool completed = false;
  int64_t positionUs = 0;
  int64_t durationUs = 0;
  double volume = 1;
  double speed = 1;
  int width = 0;
  int height = 0;
  std::string error;  // empty while none
  double aspect() const { return width > 0 && height > 0 ? static_cast<double>(width) / height : 0; }
};

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;  // disposes the player
  // Opens the source; `done` runs once, later, with none when the player is ready or the error's text.
  virtual void initialise(std::function<void(std::optional<std::string> error)> done) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seekTo(int64_t positionUs) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setSpeed(double speed) = 0;
  virtual VideoPlayerState state() const = 0;
  // The item the picture is drawn into (a VideoOutput); none detaches.
  virtual void setVideoOutput(QObject*) {}
  // Called on every change of the state.
  virtual void setOnChanged(std::function<void()> onChanged) = 0;
};

// Makes players on a network address or a local file's URL.
class VideoPlayers {
 public:
  virtual ~VideoPlayers() = default;
  virtual std::unique_ptr<VideoPlayer> open(const QUrl& source) = 0;
};

}  // namespace ombrel::viewer
