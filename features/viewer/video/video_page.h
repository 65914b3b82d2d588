#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/timeline/contracts/timeline_contracts.h"
#include "features/viewer/rules/viewer_rules.h"
#include "features/viewer/video/video_player.h"
#include "features/viewer/video/video_range_server.h"

namespace ombrel::viewer {

inline constexpr double kVideoSpeeds[] = {0.25, 0.5, 1.0, 1.5, 2.0};
inline constexpr int64_t kFrameUs = 33'334;
inline constexpr int kStreamStartLimitMs = 30'000;
inline constexpr int64_t kKeySeekUs = 10'000'000;
inline constexpr const char* kNeverStreamed = "video/x-msvideo";

// The index of the speed nearest to `speed`, the lower one on a tie.
int nearestSpeedIndex(double speed);
// "1×", "0.25×", "1.5×".
QString speedLabel(double speed);
// A player time as the control row writes it: "0:00", "1:15", "1:02:05".
QString videoTimeText(int64_t microseconds);

// One video page of the viewer: a poster until the user plays, then the original streamed through a
// range server into the player, or downloaded whole and played from the file when streaming is not
// possible, does not start within 30 s, or breaks off (resuming where it stopped).
class VideoPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileId READ fileId CONSTANT)
  Q_PROPERTY(bool current READ current NOTIFY changed)
  Q_PROPERTY(bool starting READ starting NOTIFY changed)
  Q_PROPERTY(bool initialised READ initialised NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
  Q_PROPERTY(bool cannotPlay READ cannotPlay NOTIFY changed)
  Q_PROPERTY(bool originalFailed READ originalFailed NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool isAvi READ isAvi NOTIFY changed)
  Q_PROPERTY(bool openingElsewhere READ openingElsewhere NOTIFY changed)
  Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
  Q_PROPERTY(double videoAspect READ videoAspect NOTIFY changed)
  Q_PROPERTY(double positionMs READ positionMs NOTIFY ticked)
  Q_PROPERTY(double durationMs READ durationMs NOTIFY ticked)
  Q_PROPERTY(bool muted READ muted NOTIFY ticked)
  Q_PROPERTY(QString speedText READ speedText NOTIFY ticked)
  Q_PROPERTY(int speedIndex READ speedIndex NOTIFY ticked)
  Q_PROPERTY(QString positionText READ positionText NOTIFY ticked)
  Q_PROPERTY(QString durationText READ durationText NOTIFY ticked)

 public:
  VideoPage(std::string id, std::shared_ptr<MediaFetcher> fetcher, std::shared_ptr<FileActions> actions,
            std::shared_ptr<VideoPlayers> players, QObject* parent = nullptr);
  ~VideoPage() override;
  // Told the id of each original this page fetched, once it no longer uses it.
  void setOriginalDone(std::function<void(const std::string&)> done) { originalDone_ = std::move(done); }

  QString fileId() const { return QString::fromStdString(id_); }
  bool current() const { return current_; }
  bool starting() const { return starting_; }
  bool initialised() const { return player_ && player_->state().initialised; }
  bool playing() const { return initialised() && player_->state().playing; }
  bool buffering() const { return initialised() && player_->state().buffering; }
  bool cannotPlay() const { return cannotPlay_; }
  bool originalFailed() const { return loaderFailed_; }
  // The user waits for the original's download.
  bool loading() const;
  double progress() const { return progress_.value_or(-1); }
  bool isAvi() const { return isAvi_; }
  bool openingElsewhere() const { return openingElsewhere_; }
  bool streaming() const { return player_ && server_; }
  double videoAspect() const { return player_ ? player_->state().aspect() : 0; }
  double positionMs() const;
  double durationMs() const;
  bool muted() const { return player_ && player_->state().volume == 0; }
  QString speedText() const { return speedLabel(player_ ? player_->state().speed : 1); }
  int speedIndex() const { return nearestSpeedIndex(player_ ? player_->state().speed : 1); }
  QString positionText() const { return videoTimeText(player_ ? player_->state().positionUs : 0); }
  QString durationText() const { return videoTimeText(player_ ? player_->state().durationUs : 0); }
  bool useOriginal() const { return useOriginal_; }
  int64_t lastPositionUs() const { return lastPosition_; }
  VideoPlayer* player() const { return player_.get(); }
  const VideoRangeServer* server() const { return server_.get(); }

  // Tests shorten the wait for a streamed player to start.
  void setStartLimitMs(int ms) { startLimit_.setInterval(ms); }
  // Becoming current lets it play; ceasing stops the video, closes its server and cancels a download.
  void setCurrent(bool current);

  // The VideoOutput item the page's QML draws the picture into.
  Q_INVOKABLE void setVideoOutput(QObject* output);
  // An output that goes lets go of the page, unless another took its place meanwhile.
  Q_INVOKABLE void releaseVideoOutput(QObject* output) {
    if (output_ == output) setVideoOutput(nullptr);
  }
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void seekBy(int64_t deltaUs);
  Q_INVOKABLE void seekToMs(double ms);
  Q_INVOKABLE void stepFrame(int frames);
  Q_INVOKABLE void setSpeed(double speed);
  Q_INVOKABLE void changeSpeed(int steps);
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void openElsewhere();
  // The control row's texts for a slider value and a speed.
  Q_INVOKABLE QString timeTextOf(double ms) const { return videoTimeText(static_cast<int64_t>(ms * 1000)); }
  Q_INVOKABLE QString speedTextOf(double speed) const { return speedLabel(speed); }

 Q_SIGNALS:
  // The page's look changed (not the position alone).
  void changed();
  // The player moved on; the control row follows.
  void ticked();

 private:
  bool stale(uint64_t generation) const { return generation != generation_; }
  QCoro::Task<> start();
  QCoro::Task<> startStream();
  void streamFailed(uint64_t generation, const std::exception_ptr& error);
  void downloadInstead();
  void playFile(const std::filesystem::path& file);
  void adopt(std::unique_ptr<VideoPlayer> player);
  void attach(std::unique_ptr<VideoPlayer> player);
  void onTick();
  void onPlayerError(VideoPlayer* player);
  void stop(bool rebuild);
  QCoro::Task<> openElsewhereRun();
  // The original's download.
  void loadOriginal();
  QCoro::Task<> fetchOriginal(uint64_t generation);
  void stopLoader();
  void onLoaderChanged();
  void releaseHold();

  std::string id_;
  std::shared_ptr<MediaFetcher> fetcher_;
  std::function<void(const std::string&)> originalDone_;
  std::shared_ptr<FileActions> actions_;
  std::shared_ptr<VideoPlayers> players_;
  bool current_ = false;

  QPointer<QObject> output_;
  std::unique_ptr<VideoPlayer> player_;
  std::unique_ptr<VideoPlayer> opening_;  // a player under initialisation
  std::unique_ptr<VideoRangeServer> server_;
  QTimer startLimit_;
  bool starting_ = false;
  bool cannotPlay_ = false;
  bool playRequested_ = false;
  bool useOriginal_ = false;
  std::optional<int64_t> resumeAt_;
  int64_t lastPosition_ = 0;
  uint64_t generation_ = 0;
  bool isAvi_ = false;
  bool openingElsewhere_ = false;
  std::optional<VideoPlayerState> lastState_;

  bool loaderStarted_ = false;
  bool loaderFailed_ = false;
  bool holding_ = false;
  uint64_t loaderGeneration_ = 0;
  std::optional<double> progress_;
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::viewer
