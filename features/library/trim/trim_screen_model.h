#pragma once

// The trim screen's state: plays the local video, keeps the selection between its two handles and closes
// with the person's choice. The screen's QML only draws it.

#include <QImage>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/channel/method_channel.h"
#include "features/library/actions/video_trim.h"
#include "features/viewer/video/video_player.h"

namespace ombrel::library {

// The film strip's mapping between times and x, with an inset of 25 px on either side.
struct TrimStripScale {
  double width = 0;
  double durationMs = 0;
  static constexpr double kInset = 25;
  double usable() const;
  double xOf(double ms) const;
  // The time under an offset from the left inset, kept inside the video.
  double timeAt(double offset) const;
};

class TrimScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
  Q_PROPERTY(double startMs READ startMs NOTIFY changed)
  Q_PROPERTY(double endMs READ endMs NOTIFY changed)
  Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
  Q_PROPERTY(double aspect READ aspect NOTIFY changed)
  Q_PROPERTY(bool wholeSelection READ wholeSelection NOTIFY changed)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
  Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
  Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
  Q_PROPERTY(QString failureText READ failureText CONSTANT)
  Q_PROPERTY(int frameCount READ frameCount NOTIFY framesChanged)
  Q_PROPERTY(bool framesArrived READ framesArrived NOTIFY framesChanged)

 public:
  TrimScreenModel(ChannelRegistry& channels, std::filesystem::path file, QString actionLabel,
                  std::unique_ptr<viewer::VideoPlayer> player, QObject* parent = nullptr);
  ~TrimScreenModel() override;

  // Opens the player and asks the host for the strip's frames, both at once.
  void start();

  bool ready() const { return ready_; }
  bool failed() const { return failed_; }
  bool playing() const;
  double durationMs() const { return double(durationMs_); }
  double startMs() const { return startMs_; }
  double endMs() const { return endMs_; }
  double positionMs() const;
  double aspect() const;
  bool wholeSelection() const;
  bool canConfirm() const { return ready_ || failed_; }
  QString rangeText() const;
  QString lengthText() const;
  QString actionLabel() const { return actionLabel_; }
  QString failureText() const;
  int frameCount() const { return frames_ ? int(frames_->size()) : 0; }
  bool framesArrived() const { return frames_.has_value(); }
  const std::optional<std::vector<QImage>>& frameImages() const { return frames_; }

  Q_INVOKABLE void moveStart(double ms);
  Q_INVOKABLE void moveEnd(double ms);
  Q_INVOKABLE void scrub(double ms);
  Q_INVOKABLE void reset();
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void playSelection();
  Q_INVOKABLE void confirm();
  Q_INVOKABLE void cancel();
  // Space without Ctrl, Alt or Meta toggles playback; true when the key was taken.
  Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
  // The item the picture is drawn into (a VideoOutput); none detaches.
  Q_INVOKABLE void setVideoOutput(QObject* output);
  Q_INVOKABLE double stripX(double ms, double width) const;
  Q_INVOKABLE double stripTime(double offset, double width) const;

  // Set once the screen closed: a choice, or none when cancelled.
  bool closed() const { return closed_; }
  std::optional<TrimChoice> answer() const { return answer_; }

 Q_SIGNALS:
  void changed();
  void framesChanged();
  // The screen is to close; answer() holds what it closes with.
  void finished();

 private:
  void openPlayer();
  void loadFrames();
  void onTick();
  void seek(double ms);
  double shortest() const;
  void close(std::optional<TrimChoice> answer);

  ChannelRegistry& channels_;
  std::filesystem::path file_;
  QString actionLabel_;
  std::unique_ptr<viewer::VideoPlayer> player_;
  bool started_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool closed_ = false;
  int64_t durationMs_ = 0;
  double startMs_ = 0;
  double endMs_ = 0;
  std::optional<std::vector<QImage>> frames_;
  std::optional<TrimChoice> answer_;
};

}  // namespace ombrel::library
