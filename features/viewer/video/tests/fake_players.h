/*
 * Replaces the media back end in tests: FakePlayers::open() makes a player and a Record shared
 * with it, and the test steers the player through last() or the record. Commands change the kept
 * state and fire the change callback before they return, whereas initialise() gets its answer only
 * from ready() or fail(). The record outlives the player, so its calls and disposal can be checked
 * after the owner has dropped it.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/viewer/video/video_player.h"

namespace ombrel::viewer::fixtures {

// A player that starts, fails or reports only when the test says so.
class FakePlayer final : public VideoPlayer {
 public:
  struct Record {
    QUrl source;
    bool disposed = false;
    std::vector<std::string> calls;
    // Not owned; null again once the player is destroyed.
    FakePlayer* player = nullptr;
  };
  explicit FakePlayer(std::shared_ptr<Record> record) : record_(std::move(record)) { record_->player = this; }
  ~FakePlayer() override {
    record_->disposed = true;
    record_->player = nullptr;
  }
  void initialise(std::function<void(std::optional<std::string>)> done) override { done_ = std::move(done); }
  void play() override {
    record_->calls.push_back("play");
    state_.playing = true;
    state_.completed = false;
    changed();
  }
  void pause() override {
    record_->calls.push_back("pause");
    state_.playing = false;
    changed();
  }
  void seekTo(int64_t us) override {
    // Logged in microseconds, such as "seek 1500000". Volume and speed changes are not logged.
    record_->calls.push_back("seek " + std::to_string(us));
    state_.positionUs = us;
    changed();
  }
  void setVolume(double volume) override {
    state_.volume = volume;
    changed();
  }
  void setSpeed(double speed) override {
    state_.speed = speed;
    changed();
  }
  VideoPlayerState state() const override { return state_; }
  void setOnChanged(std::function<void()> onChanged) override { onChanged_ = std::move(onChanged); }

  // Fills the state before answering, so the callback can already read size and duration.
  // initialise() must have been called: invoking an empty std::function throws. The change
  // callback is not fired.
  void ready(int width = 1920, int height = 1080, int64_t durationUs = 60'000'000) {
    state_.initialised = true;
    state_.width = width;
    state_.height = height;
    state_.durationUs = durationUs;
    done_(std::nullopt);
  }
  void fail(std::string error) { done_(std::move(error)); }
  void report(std::function<void(VideoPlayerState&)> change) {
    change(state_);
    changed();
  }
  // Stays true after ready() or fail(), since done_ is kept.
  bool initialising() const { return static_cast<bool>(done_); }

 private:
  void changed() {
    if (onChanged_) onChanged_();
  }
  std::shared_ptr<Record> record_;
  std::function<void(std::optional<std::string>)> done_;
  std::function<void()> onChanged_;
  VideoPlayerState state_;
};

class FakePlayers final : public VideoPlayers {
 public:
  std::unique_ptr<VideoPlayer> open(const QUrl& source) override {
    auto record = std::make_shared<FakePlayer::Record>();
    record->source = source;
    opened.push_back(record);
    return std::make_unique<FakePlayer>(record);
  }
  // Null when nothing was opened, and also when the newest player is already destroyed.
  FakePlayer* last() const { return opened.empty() ? nullptr : opened.back()->player; }
  std::vector<std::shared_ptr<FakePlayer::Record>> opened;
};

}  // namespace ombrel::viewer::fixtures
