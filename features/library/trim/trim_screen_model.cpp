/*
 * Keeps a start and an end handle over one local video, in milliseconds, and drives the player to
 * match. start() opens the player and asks the host for strip images; both answers come by
 * callback and are dropped once the model is gone or closed. Until the player reports a length,
 * ready_ stays false and the handle, scrub and play methods do nothing. Changes are told through
 * changed(), which the properties read from. confirm() and cancel() both end in close(), which
 * settles the answer once and then emits finished().
 */
#include "features/library/trim/trim_screen_model.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/log/log.h"
#include "features/library/trim/trim_time_text.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

const ScopedLog kTrimScreenLog("trim");
constexpr int kStripFrameCount = 10;
constexpr int kStripFrameHeight = 120;
// Within this much of either end the selection counts as the whole video.
constexpr double kWholeSlackMs = 50;
constexpr double kShortestSelectionMs = 1000;
// Playing again from a position this close to the end starts over from the start handle.
constexpr double kRestartNearEndMs = 100;

int64_t wholeMs(double ms) {
  return static_cast<int64_t>(std::llround(ms));
}

}  // namespace

// The floor of 1 keeps the divisions in timeAt() finite while the strip is narrower than its two
// insets, for instance before layout. A width of 650 leaves 600.
double TrimStripScale::usable() const {
  return std::max(1.0, width - 2 * kInset);
}

// In a 650 px strip over 60000 ms, 30000 ms lands at 25 + 0.5 * 600 = 325. Without a duration
// everything sits at the left inset, which also avoids dividing by zero.
double TrimStripScale::xOf(double ms) const {
  if (durationMs <= 0) return kInset;
  return kInset + ms / durationMs * usable();
}

// Not the direct inverse of xOf(): the inset must be taken off first. In the same strip, x 325 is
// offset 300, which gives 30000 ms.
double TrimStripScale::timeAt(double offset) const {
  return std::clamp(offset / usable() * durationMs, 0.0, std::max(0.0, durationMs));
}

TrimScreenModel::TrimScreenModel(ChannelRegistry& channels, fs::path file, QString actionLabel,
                                 std::unique_ptr<viewer::VideoPlayer> player, QObject* parent)
    : QObject(parent),
      channels_(channels),
      file_(std::move(file)),
      actionLabel_(std::move(actionLabel)),
      player_(std::move(player)) {}

// The player's change callback holds a raw pointer to this model, so it is cleared before the
// members go.
TrimScreenModel::~TrimScreenModel() {
  closed_ = true;
  if (player_) {
    player_->setOnChanged({});
    player_->setVideoOutput(nullptr);
  }
}

void TrimScreenModel::start() {
  if (started_) return;
  started_ = true;
  openPlayer();
  loadFrames();
}

void TrimScreenModel::openPlayer() {
  if (!player_) {
    failed_ = true;
    Q_EMIT changed();
    return;
  }
  QPointer<TrimScreenModel> self(this);
  player_->initialise([self](std::optional<std::string> error) {
    // After close() the selection must stay as it was answered, so a late opening is ignored.
    if (!self || self->closed_) return;
    if (error) {
      kTrimScreenLog.w("trim preview did not open", std::make_exception_ptr(std::runtime_error(*error)));
      self->failed_ = true;
      Q_EMIT self->changed();
      return;
    }
    // The player counts in microseconds. A length under 1000 of them becomes 0 and is treated as a
    // failure.
    const int64_t length = self->player_->state().durationUs / 1000;
    if (length > 0) {
      // The raw pointer holds because close() and the destructor both clear this callback.
      self->player_->setOnChanged([raw = self.data()] { raw->onTick(); });
      self->ready_ = true;
      self->durationMs_ = length;
      self->startMs_ = 0;
      self->endMs_ = double(length);
    } else {
      self->failed_ = true;
    }
    Q_EMIT self->changed();
  });
}

void TrimScreenModel::loadFrames() {
  // A plain callback rather than a coroutine: an answer that never comes (the app quitting) leaves
  // nothing waiting behind.
  QPointer<TrimScreenModel> self(this);
  channels_.send(ChannelSide::Host, channelName("trim"),
                 MethodCall{"frames", ChannelMap{{"path", file_.string()},
                                                 {"count", kStripFrameCount},
                                                 {"height", kStripFrameHeight}}},
                 [self](const ChannelReply& reply) {
                   if (!self || self->closed_) return;
                   // A refusal is logged and then falls through: the list is null, so frames_
                   // becomes an empty vector and framesArrived() turns true with a count of 0.
                   if (const auto* error = reply.error())
                     kTrimScreenLog.w("trim frames refused: " + error->code);
                   std::vector<QImage> images;
                   if (const auto* list = reply.isSuccess() ? reply.value().list() : nullptr) {
                     for (const auto& value : *list) {
                       const Bytes* bytes = value.bytes();
                       QImage image;
                       // Entries that are not bytes or do not decode are skipped, so fewer images
                       // than requested may arrive.
                       if (bytes && image.loadFromData(bytes->data(), static_cast<int>(bytes->size())))
                         images.push_back(image);
                     }
                   }
                   self->frames_ = std::move(images);
                   Q_EMIT self->framesChanged();
                 });
}

bool TrimScreenModel::playing() const {
  return ready_ && player_ && player_->state().playing;
}

double TrimScreenModel::positionMs() const {
  if (!player_ || !ready_) return 0;
  return std::clamp(double(player_->state().positionUs) / 1000.0, 0.0, double(durationMs_));
}

double TrimScreenModel::aspect() const {
  const double value = player_ ? player_->state().aspect() : 0;
  return value > 0 ? value : 16.0 / 9.0;
}

// For a 60000 ms video, handles at 40 and 59960 still count as whole.
bool TrimScreenModel::wholeSelection() const {
  return startMs_ <= kWholeSlackMs && endMs_ >= double(durationMs_) - kWholeSlackMs;
}

QString TrimScreenModel::rangeText() const {
  return QString::fromStdString(formatTrimTime(wholeMs(startMs_)) + " to " + formatTrimTime(wholeMs(endMs_)));
}

// Each end is rounded before subtracting, so the label matches the range confirm() hands over.
QString TrimScreenModel::lengthText() const {
  return QString::fromStdString(formatTrimLength(wholeMs(endMs_) - wholeMs(startMs_)));
}

QString TrimScreenModel::failureText() const {
  return QStringLiteral("This video does not play here, so it cannot be trimmed. ") + actionLabel_ +
         QStringLiteral(" still gives the whole video.");
}

// A 600 ms video has a shortest selection of 600, which pins both handles to its ends.
double TrimScreenModel::shortest() const {
  return std::min(kShortestSelectionMs, double(durationMs_));
}

void TrimScreenModel::seek(double ms) {
  // The platform player seeks at once and clamps to the video itself.
  if (!player_ || closed_) return;
  player_->seekTo(wholeMs(ms) * 1000);
}

void TrimScreenModel::onTick() {
  if (closed_) return;
  // Playback stops at the end handle; ticks come at intervals, so the seek brings back any
  // overshoot.
  if (player_->state().playing && positionMs() >= endMs_) {
    player_->pause();
    seek(endMs_);
  }
  Q_EMIT changed();
}

void TrimScreenModel::moveStart(double ms) {
  if (!ready_) return;
  // With the end at 5000 in a longer video, the start can go no further than 4000. A handle that
  // does not move returns below without pausing.
  const double start = std::clamp(ms, 0.0, std::max(0.0, endMs_ - shortest()));
  if (start == startMs_) return;
  startMs_ = start;
  player_->pause();
  seek(start);
  Q_EMIT changed();
}

void TrimScreenModel::moveEnd(double ms) {
  if (!ready_) return;
  // With the start at 2000 the end stays at 3000 or later. The inner min keeps the lower bound
  // from passing the duration, as clamp requires.
  const double end =
      std::clamp(ms, std::min(startMs_ + shortest(), double(durationMs_)), double(durationMs_));
  if (end == endMs_) return;
  endMs_ = end;
  player_->pause();
  seek(end);
  Q_EMIT changed();
}

void TrimScreenModel::scrub(double ms) {
  if (!ready_) return;
  player_->pause();
  seek(std::clamp(ms, startMs_, endMs_));
  Q_EMIT changed();
}

void TrimScreenModel::reset() {
  if (!ready_) return;
  startMs_ = 0;
  endMs_ = double(durationMs_);
  Q_EMIT changed();
}

void TrimScreenModel::togglePlay() {
  if (!ready_) return;
  if (player_->state().playing) {
    player_->pause();
  } else {
    const double position = positionMs();
    // With handles at 2000 and 8000, playing from 7950 restarts at 2000, since 7950 is past 7900;
    // 7000 simply resumes.
    if (position < startMs_ || position >= endMs_ - kRestartNearEndMs)
      player_->seekTo(wholeMs(startMs_) * 1000);
    player_->play();
  }
  Q_EMIT changed();
}

void TrimScreenModel::playSelection() {
  if (!ready_) return;
  player_->pause();
  player_->seekTo(wholeMs(startMs_) * 1000);
  player_->play();
  Q_EMIT changed();
}

// A failed player can still be confirmed, and then gives the whole video.
void TrimScreenModel::confirm() {
  if (!canConfirm()) return;
  if (ready_ && !wholeSelection()) {
    close(TrimChoice{TrimRange{wholeMs(startMs_), wholeMs(endMs_)}});
  } else {
    close(kWholeVideo);
  }
}

void TrimScreenModel::cancel() {
  close(std::nullopt);
}

// The first answer wins; later calls return at once. The callback goes before the pause so that
// pausing cannot reach onTick(), and finished() comes last so that answer() is already set for its
// listeners.
void TrimScreenModel::close(std::optional<TrimChoice> answer) {
  if (closed_) return;
  closed_ = true;
  answer_ = answer;
  if (player_) {
    player_->setOnChanged({});
    player_->pause();
  }
  Q_EMIT finished();
}

// Auto-repeat is refused so that holding Space does not flip playback again and again. Shift is
// not checked and lets the key through.
bool TrimScreenModel::handleKey(int key, int modifiers, bool autoRepeat) {
  if (key != Qt::Key_Space || autoRepeat) return false;
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  togglePlay();
  return true;
}

void TrimScreenModel::setVideoOutput(QObject* output) {
  if (player_) player_->setVideoOutput(output);
}

double TrimScreenModel::stripX(double ms, double width) const {
  return TrimStripScale{width, double(durationMs_)}.xOf(ms);
}

double TrimScreenModel::stripTime(double offset, double width) const {
  return TrimStripScale{width, double(durationMs_)}.timeAt(offset);
}

}  // namespace ombrel::library
