/*
 * Plays one video, by streaming it where possible and from the downloaded original otherwise.
 * togglePlay leads to start, which reads the type and chooses between a file already fetched, the
 * download, and a range server with a player on its address. A player that starts goes through
 * adopt to attach, which seeks to a saved position and plays. Work that ends late is recognised by
 * two counters, generation_ for players and loaderGeneration_ for the download: raising one makes
 * older results stale. Callbacks and coroutines that may outlast the page watch alive_ through a
 * weak pointer and check it before they touch a member.
 */
#include "features/viewer/video/video_page.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/log/log.h"
#include "features/library/fetcher/original_release.h"

namespace ombrel::viewer {

namespace {

const ScopedLog pageLog("video");

}  // namespace

int nearestSpeedIndex(double speed) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(std::size(kVideoSpeeds)); ++i)
    if (std::abs(kVideoSpeeds[i] - speed) < std::abs(kVideoSpeeds[best] - speed)) best = i;
  return best;
}

QString speedLabel(double speed) {
  // The pattern "0.##": at most two decimals, no trailing zeros.
  QString text = QString::number(std::round(speed * 100) / 100, 'f', 2);
  // Stops at the point, so zeros before it are kept: 1 becomes "1.00", then "1." and at last "1".
  while (text.endsWith('0'))
    text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text + QStringLiteral("×");
}

// The division cuts off the rest of a millisecond, so a time is never shown as later than it is.
QString videoTimeText(int64_t microseconds) {
  return QString::fromStdString(formatDuration(microseconds / 1000));
}

VideoPage::VideoPage(std::string id, std::shared_ptr<MediaFetcher> fetcher,
                     std::shared_ptr<FileActions> actions, std::shared_ptr<VideoPlayers> players,
                     QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      fetcher_(std::move(fetcher)),
      actions_(std::move(actions)),
      players_(std::move(players)) {
  startLimit_.setSingleShot(true);
  startLimit_.setInterval(kStreamStartLimitMs);
}

// Cancels a running download first, then drops player and server without a signal. A file that was
// fetched is given back by its id. The hold goes last, and that does nothing if stopLoader has
// already dropped it.
VideoPage::~VideoPage() {
  *alive_ = false;
  stopLoader();
  stop(false);
  if (file_ && originalDone_) originalDone_(id_);
  releaseHold();
}

// A download counts as loading only while something waits for it, either play or opening
// elsewhere.
bool VideoPage::loading() const {
  return (playRequested_ || openingElsewhere_) && loaderStarted_ && !file_ && !loaderFailed_;
}

double VideoPage::positionMs() const {
  if (!player_) return 0;
  const auto state = player_->state();
  // The upper bound is kept at 0 or more because std::clamp needs its bounds in order. While the
  // length is still 0, the position is 0 too.
  return static_cast<double>(
             std::clamp<int64_t>(state.positionUs, 0, std::max<int64_t>(0, state.durationUs))) /
         1000.0;
}

double VideoPage::durationMs() const {
  return player_ ? static_cast<double>(player_->state().durationUs) / 1000.0 : 0;
}

// Leaving also forgets the fallback and the resume point, so the next visit tries the stream
// again, unless the file has been fetched by then; that is kept.
void VideoPage::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  if (!current) {
    stopLoader();
    stop(false);
    useOriginal_ = false;
    resumeAt_.reset();
  }
  Q_EMIT changed();
}

// Remembered as well as passed on, since a player attached later needs it too.
void VideoPage::setVideoOutput(QObject* output) {
  output_ = output;
  if (player_) player_->setVideoOutput(output);
}

void VideoPage::togglePlay() {
  if (player_) {
    const auto state = player_->state();
    if (state.playing) {
      player_->pause();
    } else {
      if (state.completed) player_->seekTo(0);
      player_->play();
    }
    Q_EMIT changed();
    return;
  }
  if (cannotPlay_ || starting_) return;
  // Set before start, because a download that ends later plays its file only if play is still
  // wanted.
  playRequested_ = true;
  start();
}

QCoro::Task<> VideoPage::start() {
  std::weak_ptr<bool> alive = alive_;
  // Makes anything still pending from an earlier start stale.
  const uint64_t g = ++generation_;
  starting_ = true;
  Q_EMIT changed();
  std::optional<std::string> mime;
  try {
    auto read = fetcher_->mimeOf(id_);
    mime = co_await std::move(read);
  } catch (...) {
    if (!alive.expired()) pageLog.w("video type not readable", std::current_exception());
  }
  if (alive.expired() || stale(g)) co_return;
  // Lowered before a route is chosen: a download that ends plays its file only while nothing is
  // starting. The other routes raise it again.
  starting_ = false;
  isAvi_ = mime == kNeverStreamed;
  Q_EMIT changed();
  // A fetched file comes first. A stream that failed before, a download already under way or an
  // AVI leads to the original, and only what remains is streamed.
  if (file_) {
    playFile(*file_);
  } else if (useOriginal_ || (loaderStarted_ && !loaderFailed_) || isAvi_) {
    loadOriginal();
    Q_EMIT changed();
  } else {
    startStream();
  }
}

QCoro::Task<> VideoPage::startStream() {
  std::weak_ptr<bool> alive = alive_;
  const uint64_t g = ++generation_;
  starting_ = true;
  Q_EMIT changed();
  try {
    auto open = fetcher_->openSeekable(id_);
    std::shared_ptr<SeekableOriginal> source = co_await std::move(open);
    // No source means nothing to stream, which is no failure, so useOriginal_ stays as it is.
    if (!source) {
      if (!alive.expired() && !stale(g)) downloadInstead();
      co_return;
    }
    // The page has moved on and no server will own this source, so it is closed here.
    if (alive.expired() || stale(g)) {
      source->close();
      co_return;
    }
    server_ = VideoRangeServer::start(std::move(source));
    opening_ = players_->open(server_->url());
  } catch (...) {
    if (!alive.expired()) streamFailed(g, std::current_exception());
    co_return;
  }
  // Removes the handler of the start before, or each new stream would add another one to the same
  // timer.
  startLimit_.disconnect(this);
  connect(&startLimit_, &QTimer::timeout, this, [this, g] {
    streamFailed(g, std::make_exception_ptr(std::runtime_error("the player did not start within 30 s")));
  });
  startLimit_.start();
  opening_->initialise([this, alive, g](std::optional<std::string> error) {
    if (alive.expired()) return;
    // Deferred: the player may report from within its own calls.
    QMetaObject::invokeMethod(
        this,
        [this, alive, g, error] {
          // The time limit drops opening_ without raising the generation, so a report that arrives
          // just after it is caught by the last check.
          if (alive.expired() || stale(g) || !opening_) return;
          startLimit_.stop();
          if (error) return streamFailed(g, std::make_exception_ptr(std::runtime_error(*error)));
          adopt(std::move(opening_));
        },
        Qt::QueuedConnection);
  });
}

void VideoPage::streamFailed(uint64_t g, const std::exception_ptr& error) {
  if (stale(g)) return;
  startLimit_.stop();
  // The player goes before the server it reads from.
  opening_.reset();
  server_.reset();
  pageLog.w("stream did not start, downloading the original instead", error);
  // Keeps later starts away from the stream until a retry or until the page is left.
  useOriginal_ = true;
  downloadInstead();
}

void VideoPage::downloadInstead() {
  starting_ = false;
  Q_EMIT changed();
  loadOriginal();
}

// Unlike a stream, a local file has no time limit and nothing to fall back on, so an error here
// ends in cannotPlay_.
void VideoPage::playFile(const std::filesystem::path& file) {
  std::weak_ptr<bool> alive = alive_;
  const uint64_t g = ++generation_;
  starting_ = true;
  Q_EMIT changed();
  opening_ = players_->open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  opening_->initialise([this, alive, g](std::optional<std::string> error) {
    if (alive.expired()) return;
    QMetaObject::invokeMethod(
        this,
        [this, alive, g, error] {
          if (alive.expired() || stale(g) || !opening_) return;
          if (error) {
            opening_.reset();
            starting_ = false;
            cannotPlay_ = true;
            playRequested_ = false;
            Q_EMIT changed();
            return;
          }
          adopt(std::move(opening_));
        },
        Qt::QueuedConnection);
  });
}

// A player without a picture size is not shown. For a stream this also skips the download, since
// the original holds the same video.
void VideoPage::adopt(std::unique_ptr<VideoPlayer> player) {
  const auto state = player->state();
  if (state.width > 0 && state.height > 0) return attach(std::move(player));
  // This player is in neither player_ nor opening_, so stop would not reach it. It has to go
  // before stop drops the server.
  player.reset();
  stop(false);
  cannotPlay_ = true;
  Q_EMIT changed();
}

void VideoPage::attach(std::unique_ptr<VideoPlayer> player) {
  player_ = std::move(player);
  player_->setOnChanged([this] { onTick(); });
  if (output_) player_->setVideoOutput(output_);
  starting_ = false;
  // Forgotten so that the new player's first tick counts as a change.
  lastState_.reset();
  const auto resume = resumeAt_;
  // The resume point is good for one player only. It also becomes the last position, so a break
  // before the first tick does not lose it.
  resumeAt_.reset();
  lastPosition_ = resume.value_or(0);
  if (resume) player_->seekTo(*resume);
  player_->play();
  Q_EMIT changed();
  Q_EMIT ticked();
}

void VideoPage::onTick() {
  if (!player_) return;
  const auto state = player_->state();
  if (!state.error.empty()) {
    VideoPlayer* raw = player_.get();
    // Queued, because this runs inside the player's own callback and the handler destroys the
    // player. The pointer is only compared there, so it may be out of date by then.
    QMetaObject::invokeMethod(
        this, [this, raw] { onPlayerError(raw); }, Qt::QueuedConnection);
    return;
  }
  lastPosition_ = state.positionUs;
  // Position changes on nearly every tick, so it is left out here; changed() is for the slower
  // state and ticked() goes out each time.
  const bool same = lastState_ && lastState_->initialised == state.initialised &&
                    lastState_->playing == state.playing && lastState_->buffering == state.buffering &&
                    lastState_->aspect() == state.aspect();
  lastState_ = state;
  if (!same) Q_EMIT changed();
  Q_EMIT ticked();
}

void VideoPage::onPlayerError(VideoPlayer* player) {
  if (!player || player_.get() != player) return;
  // Has to be read before stop, which drops the server.
  const bool streamed = server_ != nullptr;
  stop(false);
  if (!streamed) {
    cannotPlay_ = true;
    Q_EMIT changed();
    return;
  }
  pageLog.w("stream broke off, downloading the original instead");
  resumeAt_ = lastPosition_;
  useOriginal_ = true;
  // Raised again because stop has just lowered it; without it the fetched file would not play.
  playRequested_ = true;
  loadOriginal();
  Q_EMIT changed();
}

// Makes pending starts stale and takes everything down in order: callback and output are detached
// so that no tick arrives meanwhile, then the players go, and last the server they read from.
// Callers that pass false signal the change themselves or want none.
void VideoPage::stop(bool rebuild) {
  ++generation_;
  startLimit_.stop();
  auto player = std::move(player_);
  playRequested_ = false;
  starting_ = false;
  if (player) {
    player->setOnChanged({});
    player->setVideoOutput(nullptr);
  }
  player.reset();
  opening_.reset();
  server_.reset();
  if (rebuild) Q_EMIT changed();
}

void VideoPage::pause() {
  // Also keeps a download still under way from playing when it ends.
  playRequested_ = false;
  if (player_) player_->pause();
  Q_EMIT changed();
}

void VideoPage::seekBy(int64_t deltaUs) {
  if (!initialised()) return;
  const auto state = player_->state();
  player_->seekTo(std::clamp<int64_t>(state.positionUs + deltaUs, 0, std::max<int64_t>(0, state.durationUs)));
}

void VideoPage::seekToMs(double ms) {
  if (!initialised()) return;
  const auto state = player_->state();
  // Rounded to whole milliseconds first: 12.6 ms becomes 13 and then 13'000 µs.
  player_->seekTo(std::clamp<int64_t>(static_cast<int64_t>(std::llround(ms)) * 1000, 0,
                                      std::max<int64_t>(0, state.durationUs)));
}

// Moves by a fixed time per frame, whatever the video's own rate, and pauses first so that
// playback does not run past the frame.
void VideoPage::stepFrame(int frames) {
  if (!initialised()) return;
  if (player_->state().playing) player_->pause();
  seekBy(frames * kFrameUs);
  Q_EMIT changed();
}

void VideoPage::setSpeed(double speed) {
  if (!initialised()) return;
  player_->setSpeed(speed);
  Q_EMIT ticked();
}

void VideoPage::changeSpeed(int steps) {
  if (!initialised()) return;
  const int i = nearestSpeedIndex(player_->state().speed);
  // Steps count from the nearest table entry, even if the current speed is not in the table. At
  // either end the index stays put and the player is not called.
  const int j = std::clamp(i + steps, 0, static_cast<int>(std::size(kVideoSpeeds)) - 1);
  if (j != i) setSpeed(kVideoSpeeds[j]);
}

void VideoPage::toggleMute() {
  if (!player_) return;
  // Muted means a volume of 0, and unmuting goes to full volume, not to an earlier one.
  player_->setVolume(player_->state().volume != 0 ? 0 : 1);
  Q_EMIT ticked();
}

void VideoPage::retry() {
  loaderFailed_ = false;
  // A fetched file is kept and played again. Without one the loader is reset, so that start tries
  // the stream.
  if (!file_) loaderStarted_ = false;
  cannotPlay_ = false;
  useOriginal_ = false;
  Q_EMIT changed();
  togglePlay();
}

void VideoPage::openElsewhere() {
  if (!(cannotPlay_ || isAvi_) || openingElsewhere_ || !actions_) return;
  openElsewhereRun();
}

QCoro::Task<> VideoPage::openElsewhereRun() {
  std::weak_ptr<bool> alive = alive_;
  pause();
  openingElsewhere_ = true;
  Q_EMIT changed();
  // Starts the download here so that the page can show its progress while the action runs.
  loadOriginal();
  try {
    auto open = actions_->openElsewhere(this, id_);
    co_await std::move(open);
  } catch (...) {
    if (!alive.expired()) pageLog.w("could not open the video elsewhere", std::current_exception());
  }
  if (alive.expired()) co_return;
  openingElsewhere_ = false;
  Q_EMIT changed();
}

// Does nothing while a download runs or once the file is there; after a failure it starts anew.
// The hold is taken before the fetch, and once per page at most.
void VideoPage::loadOriginal() {
  if (file_ || (loaderStarted_ && !loaderFailed_)) return;
  loaderStarted_ = true;
  loaderFailed_ = false;
  progress_.reset();
  if (!holding_) {
    fetcher_->holdOriginal(id_);
    holding_ = true;
  }
  fetchOriginal(++loaderGeneration_);
}

QCoro::Task<> VideoPage::fetchOriginal(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  // Copies, because the coroutine may go on after the page and its members are gone.
  auto fetcher = fetcher_;
  auto done = originalDone_;
  const std::string id = id_;
  std::optional<std::filesystem::path> file;
  try {
    // Progress may come from the fetcher's threads: it is taken on the page's.
    auto fetch = fetcher->original(id_, [this, alive, generation](int64_t done, int64_t total) {
      if (alive.expired()) return;
      QMetaObject::invokeMethod(
          this,
          [this, alive, generation, done, total] {
            if (alive.expired() || generation != loaderGeneration_) return;
            // Without a known total the progress stays unset; 10 of 100 gives 0.1.
            if (total > 0)
              progress_ = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
            Q_EMIT changed();
          },
          Qt::AutoConnection);
    });
    file = co_await std::move(fetch);
  } catch (...) {
    file.reset();
    if (!alive.expired() && generation == loaderGeneration_)
      pageLog.w("original not fetched", std::current_exception());
  }
  // The page is checked before its counter, which may be read only while the page exists.
  if (alive.expired() || generation != loaderGeneration_) {
    // Fetched for a page that went or stopped waiting: given back at once.
    if (file && done) done(id);
    co_return;
  }
  if (!file) {
    loaderFailed_ = true;
    // A failure drops the hold at once, while a success keeps it for as long as the page has the
    // file.
    releaseHold();
  } else {
    file_ = std::move(file);
  }
  onLoaderChanged();
}

void VideoPage::onLoaderChanged() {
  Q_EMIT changed();
  // Play may have been taken back or a player started since the download began, so both are
  // checked again.
  if (file_ && playRequested_ && !player_ && !starting_) playFile(*file_);
}

void VideoPage::stopLoader() {
  if (!loaderStarted_ || file_ || loaderFailed_) return;
  // Raised before the cancel, so the error it causes is taken as stale and not recorded as a
  // failed download.
  ++loaderGeneration_;
  loaderStarted_ = false;
  progress_.reset();
  releaseHold();
  auto cancel = fetcher_->cancelOriginal(id_);
  Q_UNUSED(cancel);
}

// The flag makes repeated calls give the hold back only once, and the release itself runs off the
// UI thread.
void VideoPage::releaseHold() {
  if (!holding_) return;
  holding_ = false;
  library::releaseOriginalOffUi(fetcher_, id_);
}

}  // namespace ombrel::viewer
