/*
 * Adapts a QMediaPlayer to the VideoPlayer interface: Qt's signals funnel into one change
 * callback, after which a listener reads a fresh snapshot through state(). Opening is
 * asynchronous: initialise() sets the source, and the first status or error that decides the
 * outcome answers its callback. Change reports are held back until loading has succeeded, so a
 * failed opening is told through the initialise callback alone.
 */
#include "features/viewer/video/qt_video_player.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QSize>
#include <QVideoSink>

namespace ombrel::viewer {

namespace {

class QtVideoPlayer final : public VideoPlayer {
 public:
  QtVideoPlayer(const QUrl& source, bool sound) : source_(source) {
    if (sound) {
      audio_ = std::make_unique<QAudioOutput>();
      player_.setAudioOutput(audio_.get());
      QObject::connect(audio_.get(), &QAudioOutput::volumeChanged, &player_, [this] { report(); });
    }
    const auto changed = [this] { report(); };
    // settle() runs first so that initialised_ is already true when the change is reported;
    // otherwise the signal that ends loading would be swallowed by report().
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this, changed] {
      settle();
      changed();
    });
    QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::playbackRateChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::metaDataChanged, &player_, changed);
    // The text is stored before settle(), which hands it on as the outcome. It must not stay
    // empty, because an empty error_ means no failure. An error after loading finds done_ empty
    // and reaches the listener through state().error instead.
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_, [this, changed] {
      error_ = player_.errorString().toStdString();
      if (error_.empty()) error_ = "the player failed";
      settle();
      changed();
    });
  }
  // Signals are cut before stop(), whose state changes would otherwise call back into an owner
  // that is letting the player go.
  ~QtVideoPlayer() override {
    player_.disconnect();
    if (audio_) audio_->disconnect();
    player_.stop();
  }

  // The callback is stored before setSource(), which may already signal a status; the closing
  // settle() picks up an outcome that is known by then.
  void initialise(std::function<void(std::optional<std::string>)> done) override {
    done_ = std::move(done);
    player_.setSource(source_);
    settle();
  }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  // Qt counts in milliseconds, so the rest is cut off: 1,500,999 µs seeks to 1500 ms, which
  // state() gives back as 1,500,000 µs.
  void seekTo(int64_t positionUs) override { player_.setPosition(positionUs / 1000); }
  // With an audio output its volumeChanged signal does the reporting; without one the value is
  // only remembered for state() and reported here.
  void setVolume(double volume) override {
    volume_ = volume;
    if (audio_)
      audio_->setVolume(static_cast<float>(volume));
    else
      report();
  }
  void setSpeed(double speed) override { player_.setPlaybackRate(speed); }
  void setVideoOutput(QObject* output) override { player_.setVideoOutput(output); }
  void setOnChanged(std::function<void()> onChanged) override { onChanged_ = std::move(onChanged); }

  VideoPlayerState state() const override {
    VideoPlayerState state;
    const auto status = player_.mediaStatus();
    state.initialised = initialised_;
    state.playing = player_.playbackState() == QMediaPlayer::PlayingState;
    state.buffering = status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
    state.completed = status == QMediaPlayer::EndOfMedia;
    state.positionUs = player_.position() * 1000;
    state.durationUs = player_.duration() * 1000;
    state.volume = audio_ ? audio_->volume() : volume_;
    state.speed = player_.playbackRate();
    const QSize size = pictureSize();
    state.width = size.width();
    state.height = size.height();
    state.error = error_;
    return state;
  }

 private:
  QSize pictureSize() const {
    QSize size = player_.metaData().value(QMediaMetaData::Resolution).toSize();
    // A video whose metadata lacks a resolution gets 16 by 9, a shape rather than a pixel size.
    // Media without video yields an invalid size, so width and height are -1.
    if (!size.isValid() && player_.hasVideo()) size = QSize(16, 9);
    return size.isValid() ? size : QSize();
  }

  // Reports the end of initialisation once: loaded, or failed.
  void settle() {
    if (!done_) return;
    const auto status = player_.mediaStatus();
    std::optional<std::string> outcome;
    if (!error_.empty() || status == QMediaPlayer::InvalidMedia) {
      outcome = error_.empty() ? std::string("the player cannot open the video") : error_;
    } else if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia &&
               status != QMediaPlayer::BufferingMedia) {
      // Still undecided, for example while loading: done_ is kept for a later signal.
      return;
    } else {
      initialised_ = true;
    }
    // Moved out and cleared before the call, so a callback that leads back into settle() cannot be
    // answered twice.
    auto done = std::move(done_);
    done_ = {};
    done(outcome);
  }

  void report() {
    if (onChanged_ && initialised_) onChanged_();
  }

  QUrl source_;
  QMediaPlayer player_;
  std::unique_ptr<QAudioOutput> audio_;
  double volume_ = 1;
  bool initialised_ = false;
  std::string error_;
  std::function<void(std::optional<std::string>)> done_;
  std::function<void()> onChanged_;
};

}  // namespace

void chooseMediaBackend() {
  // A variable set to an empty string counts as not chosen and is overwritten.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

std::unique_ptr<VideoPlayer> QtVideoPlayers::open(const QUrl& source) {
  return std::make_unique<QtVideoPlayer>(source, sound_);
}

}  // namespace ombrel::viewer
