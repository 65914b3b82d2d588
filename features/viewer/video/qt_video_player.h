#pragma once

// The video player on Qt Multimedia's MediaPlayer.

#include "features/viewer/video/video_player.h"

namespace ombrel::viewer {

// Picks the FFmpeg back end unless the environment chose one: it plays MP4 and QuickTime without further
// system plug-ins. Call before the first player is made.
void chooseMediaBackend();

class QtVideoPlayers final : public VideoPlayers {
 public:
  // Without sound the players open no audio device (for machines without a sound server).
  explicit QtVideoPlayers(bool sound = true) : sound_(sound) {}
  std::unique_ptr<VideoPlayer> open(const QUrl& source) override;

 private:
  bool sound_;
};

}  // namespace ombrel::viewer
