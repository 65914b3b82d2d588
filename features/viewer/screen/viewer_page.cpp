/*
 * Runs one photo page from first thumbnail to decoded original, and the motion clip that can play
 * on it. Bytes come from the fetcher or the thumbnail cache, are decoded and coloured on worker
 * threads, and reach the screen through show(), which swaps the pictures and signals the view.
 * Coroutines resume on a page that may have gone or moved on, so they test a weak pointer to
 * alive_ first and then a generation counter: generation_ for the fetch, lookGeneration_ for the
 * edit, clipGeneration_ for the clip. setCurrent() starts and stops the original's work, while
 * thumbnails load from construction.
 */
#include "features/viewer/screen/viewer_page.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include <qcoro/qcorotimer.h>
#include <QUrl>
#include <chrono>
#include <stdexcept>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/motion_photo.h"
#include "core_media/src/thumbnailer.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/library/fetcher/original_release.h"
#include "features/library/originals/chunked_original.h"

namespace ombrel::viewer {
namespace {

constexpr int kRevealMs = 180;
constexpr int kToneFadeMs = 320;

// Takes the raster's pixels as they are: an original's tens of megabytes are neither copied nor mapped
// afresh. The picture frees them when its last copy goes.
QImage pictureOfRaster(media::RasterImage raster) {
  if (!raster.isValid()) return {};
  const QImage::Format format = raster.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  auto* pixels = new Bytes(std::move(raster.pixels));
  // The stride is passed explicitly because the raster's rows are packed: an RGB row of 5 pixels
  // takes 15 bytes, where QImage would otherwise expect rows padded to a multiple of 4.
  QImage image(
      pixels->data(), raster.width, raster.height,
      static_cast<qsizetype>(raster.width) * static_cast<qsizetype>(raster.channels), format,
      [](void* owned) { delete static_cast<Bytes*>(owned); }, pixels);
  // A null image never took the buffer over and will not run the cleanup function, so the bytes
  // are freed here.
  if (image.isNull()) delete pixels;
  return image;
}

QImage pictureOfBytes(const Bytes& bytes) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

// One thread where decoded pictures are let go: an original's pixels are tens of megabytes, and freeing
// them on the UI thread cost paging its frames.
QThreadPool& releasePool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(1);
  return *pool;
}

// Drops this reference to `picture` on the release thread: when it was the last, it is freed there.
void releaseOnWorker(QImage picture) {
  if (picture.isNull()) return;
  releasePool().start([picture = std::move(picture)]() mutable { QImage gone = std::move(picture); });
}

// Originals decode one at a time on a thread of their own: paging fast leaves at most one decode running
// (the rest are skipped once their page is left), so decodes do not crowd out the UI thread's frames.
QThreadPool& originalsPool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(1);
  return *pool;
}

std::optional<media::RasterImage> decodeOriginalRaster(const std::filesystem::path& path, int limit) {
  // 1 is the EXIF value for pixels stored upright, so a file whose metadata cannot be read is
  // decoded without a turn.
  int orientation = 1;
  try {
    orientation = media::readExifOrientation(path);
  } catch (const std::exception&) {
    // Unreadable metadata leaves the pixels as stored.
  }
  return media::decodeToFit(path, limit, orientation);
}

}  // namespace

QImage decodeOriginalPicture(const std::filesystem::path& path, int limit) {
  auto raster = decodeOriginalRaster(path, limit);
  if (!raster) return {};
  return pictureOfRaster(std::move(*raster));
}

// Decodes once and makes both sizes from that raster. The scale is the tighter of the two side
// ratios, capped at 1: a raster of 8192 x 6144 with a final bound of 2560 x 2560 gives min(1,
// 0.3125, 0.4167), so the fitted copy is 2560 x 1920. An empty bound keeps the full size.
OriginalPictures decodeOriginalPictures(const std::filesystem::path& path, QSize bound, int limit,
                                        const PictureLook& look) {
  auto raster = decodeOriginalRaster(path, limit);
  if (!raster || !raster->isValid()) return {};
  OriginalPictures pictures;
  pictures.raw = QSize(raster->width, raster->height);
  bound = wholePictureBound(bound, look, pictures.raw);
  const double scale = bound.isEmpty() ? 1.0
                                       : std::min({1.0, double(bound.width()) / double(raster->width),
                                                   double(bound.height()) / double(raster->height)});
  // A very long, thin picture can round to zero on its short side, for example 1 x 0.3125, and a
  // picture needs at least one pixel there.
  const int width = std::max(1, int(std::lround(raster->width * scale)));
  const int height = std::max(1, int(std::lround(raster->height * scale)));
  // The raster is copied or resized here and not moved, since its own pixels are still needed for
  // the full picture, which takes them over last.
  QImage fitted = width == raster->width && height == raster->height
                      ? pictureOfRaster(*raster)
                      : pictureOfRaster(media::areaResize(*raster, width, height));
  pictures.fitted = fitted.convertToFormat(QImage::Format_RGB32);
  pictures.full = pictureOfRaster(std::move(*raster));
  return pictures;
}

OriginalPictures fittedPictures(QImage full, QSize bound) {
  if (full.isNull()) return {};
  OriginalPictures pictures;
  pictures.raw = full.size();
  // scaled() alone would enlarge a small picture to the bound; boundedTo() takes that back. A 1000
  // x 500 picture in a 2560 x 2560 bound scales to 2560 x 1280 and is cut back to 1000 x 500, so
  // it is not resampled at all.
  const QSize fitted =
      bound.isEmpty() ? full.size() : full.size().boundedTo(full.size().scaled(bound, Qt::KeepAspectRatio));
  pictures.fitted =
      (fitted == full.size() ? full : full.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
          .convertToFormat(QImage::Format_RGB32);
  pictures.full = std::move(full);
  return pictures;
}

std::optional<double> largestDisplaySide() {
  std::optional<double> largest;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Screen sizes are in logical pixels, so they are multiplied by the pixel ratio: 1920 x 1080
    // at a ratio of 2 counts as 3840.
    const QSizeF size = QSizeF(screen->size()) * screen->devicePixelRatio();
    largest = std::max(largest.value_or(0), std::max(size.width(), size.height()));
  }
  return largest;
}

// The look is read before loadThumbs() runs, because a thumbnail found in memory is drawn and
// shown from inside this constructor. longSide_ is still 0 at this point; setFacts() brings the
// real size later and redraws if a tone depends on it.
ViewerPage::ViewerPage(std::string id, ViewerServices services, QObject* parent, bool poster)
    : QObject(parent), id_(std::move(id)), services_(std::move(services)), poster_(poster) {
  maxSide_ = decodeSideLimit(largestDisplaySide());
  // A video's poster shows as it is stored.
  if (services_.thumbs && !poster_) {
    look_ = {services_.thumbs->edit(id_), services_.thumbs->quarterTurns(id_), longSide_};
    std::weak_ptr<bool> alive = alive_;
    factsHold_ = services_.thumbs->watchFacts([this, alive] {
      // After the library has told everyone.
      QMetaObject::invokeMethod(
          this,
          [this, alive] {
            if (!alive.expired()) followLook();
          },
          Qt::QueuedConnection);
    });
  }
  fullQualityTimer_.setSingleShot(true);
  fullQualityTimer_.setInterval(kFullQualityMs);
  connect(&fullQualityTimer_, &QTimer::timeout, this, [this] {
    fullQualityVisible_ = false;
    Q_EMIT statusChanged();
  });
  clipFailedTimer_.setSingleShot(true);
  clipFailedTimer_.setInterval(kClipFailedMs);
  connect(&clipFailedTimer_, &QTimer::timeout, this, [this] {
    clipFailed_ = false;
    Q_EMIT clipChanged();
  });
  if (services_.motions && !poster_)
    motionWatch_ = services_.motions->watch(id_, [this] { Q_EMIT clipChanged(); });
  loadThumbs();
}

// The pictures go to the release thread, and stopClip() runs after *alive_ is cleared so that it
// emits no signal from a page being destroyed. A fetch still under way is cancelled; a file that
// did arrive is reported through originalDone instead. The hold on the original is given back
// last.
ViewerPage::~ViewerPage() {
  *alive_ = false;
  factsHold_.reset();
  releaseOnWorker(std::move(picture_));
  releaseOnWorker(std::move(fitted_));
  releaseOnWorker(std::move(plain_));
  releaseOnWorker(std::move(plainFitted_));
  stopClip();
  motionWatch_.reset();
  if (started_ && !file_ && !failed_ && services_.fetcher) {
    auto cancel = services_.fetcher->cancelOriginal(id_);
    Q_UNUSED(cancel);
  }
  if (file_ && services_.originalDone) services_.originalDone(id_);
  release();
}

// The first match wins, so the order is the priority. An enhancement that runs while the original
// is still downloading reads "progress", and comparing hides even a failure.
QString ViewerPage::status() const {
  if (comparing_) return QStringLiteral("original");
  if (failed_ || originalFailed_) return QStringLiteral("originalUnavailable");
  if (started_ && !file_) return QStringLiteral("progress");
  if (enhancing_) return *enhancing_ ? QStringLiteral("enhancing") : QStringLiteral("unenhancing");
  if (fullQualityVisible_) return QStringLiteral("fullQuality");
  return {};
}

int ViewerPage::progressPercent() const {
  return progress_ ? ringPercent(*progress_) : 0;
}

// Without a tone the new size is written straight into look_, with no new look generation, so
// nothing is redrawn and followLook() later compares against the present size. With a tone,
// followLook() rebuilds the look from longSide_, which is why that field is set first.
void ViewerPage::setFacts(double aspect, int longSide) {
  if (aspect == aspect_ && longSide == longSide_) return;
  aspect_ = aspect;
  longSide_ = longSide;
  // A tone drawn for another size is drawn again: its detail is scaled to the original.
  if (!poster_ && services_.thumbs) {
    if (toneChangesPicture(look_.edit))
      followLook();
    else
      look_.originalLongSide = longSide;
  }
  Q_EMIT factsChanged();
}

void ViewerPage::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  if (current) {
    // A new flag for each visit, not the old one set back to true: a decode queued during the last
    // visit still holds the old flag and must go on reading false. When it returns,
    // decodeOriginal() starts again with this one.
    decodeWanted_ = std::make_shared<std::atomic<bool>>(true);
    load();
    // An original whose decode was skipped while the page was passed over.
    if (file_ && stage_ < Original && !originalFailed_) decodeOriginal();
  } else {
    // The worker reads this flag before and after drawing, so a queued decode is skipped and a
    // finished one drops its pixels on its own thread.
    decodeWanted_->store(false);
    stopClip();
    stop();
  }
  Q_EMIT currentChanged();
}

// Tries the small thumbnail in memory first, decoding it on this thread so that the page has a
// picture without waiting. The two loads below are started and not awaited, so either may finish
// first. The loading flags keep a second call, such as one from retryThumbs(), from fetching the
// same size twice.
void ViewerPage::loadThumbs() {
  if (stage_ == None && services_.thumbs) {
    if (auto bytes = services_.thumbs->memoryHit(id_, ThumbKind::small)) {
      QImage image = pictureOfBytes(*bytes);
      if (!image.isNull()) {
        // Shown at once without its tone, which is drawn off this thread.
        smallBytes_ = bytes;
        const QImage plain = hasToneOrBrightness(look_.edit) ? image : QImage();
        show({colouredPicture(image, look_, Colours::untoned), {}, image.size()}, {plain, {}, image.size()},
             Small, look_);
        // The toned version comes back at the same stage, and takes() accepts an equal stage, so
        // it replaces the untoned one just shown.
        if (toneChangesPicture(look_.edit)) drawThumb(bytes, Small);
      }
    }
  }
  if (stage_ == None && !smallLoading_) loadSmall();
  if (stage_ < Large && !largeLoading_) loadLarge();
}

QCoro::Task<> ViewerPage::loadSmall() {
  if (!services_.fetcher) co_return;
  // Taken before the first suspension. After it, no member may be touched until this pointer has
  // been found unexpired, as the page may have been destroyed while the fetch ran.
  std::weak_ptr<bool> alive = alive_;
  smallLoading_ = true;
  library::ThumbSource::Picture bytes;
  try {
    // The fetcher stays alive for a fetch that outlives the page.
    auto fetcher = services_.fetcher;
    auto fetch = fetcher->smallThumbnail(id_);
    auto got = co_await std::move(fetch);
    if (got) bytes = std::make_shared<const Bytes>(std::move(*got));
  } catch (...) {
    bytes.reset();
  }
  if (alive.expired()) co_return;
  smallLoading_ = false;
  // The large thumbnail may have been shown meanwhile, and then the small one is dropped.
  if (bytes && stage_ == None) {
    smallBytes_ = bytes;
    drawThumb(bytes, Small);
  }
}

// largeLoading_ stays set until the bytes are drawn as well as fetched, so loadThumbs() cannot
// start a second load in between. Bytes that cannot be drawn are forgotten, which lets redraw()
// fall back on the small thumbnail. The failure is recorded even when the small one is on screen,
// but previewFailed() reports it only while the page has no picture.
QCoro::Task<> ViewerPage::loadLarge() {
  if (!services_.fetcher) co_return;
  std::weak_ptr<bool> alive = alive_;
  largeLoading_ = true;
  library::ThumbSource::Picture bytes;
  try {
    auto fetcher = services_.fetcher;
    auto fetch = fetcher->largeThumbnail(id_);
    auto got = co_await std::move(fetch);
    if (got) bytes = std::make_shared<const Bytes>(std::move(*got));
  } catch (...) {
    bytes.reset();
  }
  if (alive.expired()) co_return;
  bool drawn = false;
  if (bytes) {
    largeBytes_ = bytes;
    auto draw = drawThumb(bytes, Large);
    drawn = co_await std::move(draw);
    if (alive.expired()) co_return;
  }
  largeLoading_ = false;
  if (!drawn) {
    largeBytes_.reset();
    if (!previewFailed_) {
      previewFailed_ = true;
      Q_EMIT statusChanged();
    }
  }
}

namespace {

struct DrawnThumb {
  QImage shown;
  QImage plain;
  QSize raw;
};

}  // namespace

// A picture is taken when it is at least as sharp as the one shown: at stage Large another Large
// is accepted, to carry a new look, and a Small is refused.
bool ViewerPage::takes(Stage stage) const {
  if (stage_ <= stage) return true;
  // At rest, a thumbnail drawn with a newer look stands in for an original drawn with an older one.
  return stage == Large && stage_ == Original && resting_ && originalLook_ != lookGeneration_;
}

// Draws thumbnail bytes with the current look and shows them if takes() agrees. Returns false when
// the page went or the bytes gave no picture. It returns true for a good picture that was not
// needed, so loadLarge() does not count a thumbnail overtaken by the original as a failure.
QCoro::Task<bool> ViewerPage::drawThumb(library::ThumbSource::Picture bytes, Stage stage) {
  std::weak_ptr<bool> alive = alive_;
  // Drawn again while the look changes under it.
  for (;;) {
    const uint64_t generation = lookGeneration_;
    const PictureLook look = look_;
    // A toned picture waits its turn among the toned previews; one that denoises or sharpens also waits
    // for the one such slot.
    const bool toning = toneChangesPicture(look.edit);
    const bool bigDetail = toning && (look.edit->tone().denoise != 0 || look.edit->tone().sharpen != 0);
    // The narrower slot is awaited first, so a picture waiting for it does not sit on a toning
    // slot that others could use. Slots are given back in the opposite order.
    if (bigDetail) co_await edit::bigDetailJobs().slot();
    if (toning) co_await edit::toneJobs().slot();
    // Captures the two flags by value and not the page, so the slots can be given back after the
    // page has gone.
    const auto release = [toning, bigDetail] {
      if (toning) edit::toneJobs().release();
      if (bigDetail) edit::bigDetailJobs().release();
    };
    if (toning && alive.expired()) {
      ScopedLog("viewer").d("toned image no longer wanted");
      release();
      co_return false;
    }
    DrawnThumb drawn;
    try {
      auto draw = onWorker([bytes, look] {
        DrawnThumb result;
        const QImage image = pictureOfBytes(*bytes);
        if (image.isNull()) return result;
        result.raw = image.size();
        result.shown = colouredPicture(image, look);
        if (hasToneOrBrightness(look.edit)) result.plain = image;
        return result;
      });
      drawn = co_await std::move(draw);
    } catch (...) {
      drawn = DrawnThumb{};
    }
    // Reached after a failed draw too, since the catch above swallows the error; a slot kept here
    // would hold up later toned pictures. It also comes before the loop repeats, because the next
    // round asks for its slots afresh.
    release();
    if (alive.expired() || drawn.shown.isNull()) co_return false;
    // The look changed while this one was drawn. The result is thrown away and the loop reads
    // look_ again.
    if (generation != lookGeneration_) continue;
    if (takes(stage)) show({drawn.shown, {}, drawn.raw}, {drawn.plain, {}, drawn.raw}, stage, look);
    co_return true;
  }
}

// The one place where the shown picture changes. The fade is worked out first, while shownLook_
// still describes the picture being replaced. A change of shape is tested before a change of tone,
// so an edit that alters both swaps at once.
void ViewerPage::show(OriginalPictures pictures, OriginalPictures plain, Stage stage,
                      const PictureLook& look) {
  if (picture_.isNull())
    fadeMs_ = kRevealMs;
  else if (geometryOf(look.edit, look.quarterTurns) != geometryOf(shownLook_.edit, shownLook_.quarterTurns))
    fadeMs_ = 0;  // a picture of another shape does not fade over the last
  else if (toneOf(look.edit) != toneOf(shownLook_.edit))
    fadeMs_ = kToneFadeMs;
  else
    fadeMs_ = resting_ ? kRevealMs : 0;
  // An original's pixels are tens of megabytes: the pictures replaced are freed off the UI thread.
  releaseOnWorker(std::exchange(picture_, std::move(pictures.full)));
  releaseOnWorker(std::exchange(fitted_, std::move(pictures.fitted)));
  releaseOnWorker(std::exchange(plain_, std::move(plain.full)));
  releaseOnWorker(std::exchange(plainFitted_, std::move(plain.fitted)));
  shownRaw_ = pictures.raw;
  shownLook_ = look;
  stage_ = stage;
  ++revision_;
  // Must follow the assignment of shownLook_, which it compares with the current look to tell
  // whether the new tone has reached the screen.
  settleEnhancing();
  Q_EMIT pictureChanged();
  Q_EMIT statusChanged();
}

void ViewerPage::setEnhancing(bool running) {
  if (running == enhanceRunning_) return;
  enhanceRunning_ = running;
  // Taken from the tone before the run changes it.
  if (running && !enhancing_) enhancing_ = !(look_.edit && look_.edit->tone().autoTone);
  settleEnhancing();
  Q_EMIT statusChanged();
}

// Clears the enhancing state once two things hold: the run has ended, and the picture shown
// carries the current tone or there is no picture. When the run ends before the redraw, the state
// stays until show() calls this again. It emits nothing; its callers signal the change.
void ViewerPage::settleEnhancing() {
  if (enhanceRunning_ || !enhancing_) return;
  if (picture_.isNull() || toneOf(shownLook_.edit) == toneOf(look_.edit)) enhancing_.reset();
}

// Takes the proportions from the decoded picture and the scale from the file's longer side. A
// thumbnail of 2048 x 1536 for a file 4000 pixels long gives 4000 x 3000 before the edit is
// applied, so the size holds when the original replaces the thumbnail. Without a known longer
// side, the picture's own is used. Before any picture, an aspect of 1.5 with a longer side of 6000
// gives 6000 x 4000.
QSizeF ViewerPage::baseSize() const {
  QSizeF raw = shownRaw_.isEmpty() ? QSizeF(aspect_, 1) : QSizeF(shownRaw_);
  if (raw.isEmpty()) return {};
  const double longer = std::max(raw.width(), raw.height());
  raw *= (longSide_ >= 1 ? longSide_ : longer) / longer;
  const PictureLook& look = picture_.isNull() ? look_ : shownLook_;
  const SizeD size = fitSizeInto({raw.width(), raw.height()}, look.edit, look.quarterTurns);
  return {size.width, size.height};
}

// Reads the edit and turns again and does nothing when they are unchanged, so facts may be
// announced freely. Raising lookGeneration_ makes draws under way discard their results. The
// change of geometry is worked out before look_ is overwritten.
void ViewerPage::followLook() {
  if (!services_.thumbs) return;
  PictureLook look{services_.thumbs->edit(id_), services_.thumbs->quarterTurns(id_), longSide_};
  if (look == look_) return;
  const bool moved = geometryOf(look.edit, look.quarterTurns) != geometryOf(look_.edit, look_.quarterTurns);
  look_ = std::move(look);
  ++lookGeneration_;
  // Comparing needs an untoned counterpart. Once the edit has neither tone nor brightness there is
  // none, so comparing ends by itself.
  if (comparing_ && !hasToneOrBrightness(look_.edit)) {
    comparing_ = false;
    Q_EMIT statusChanged();
  }
  if (enhancing_) {
    settleEnhancing();
    Q_EMIT statusChanged();
  }
  if (moved) Q_EMIT geometryChanged();
  redraw();
}

QCoro::Task<> ViewerPage::redraw() {
  // Nothing is on screen to redraw, and a thumbnail still loading reads look_ when it comes to be
  // drawn.
  if (stage_ == None) co_return;
  std::weak_ptr<bool> alive = alive_;
  const uint64_t generation = lookGeneration_;
  // Zoomed into the original, it stays until it is drawn again; at rest the thumbnail stands in first.
  if (stage_ < Original || resting_) {
    auto bytes = largeBytes_ ? largeBytes_ : smallBytes_;
    if (bytes) {
      auto draw = drawThumb(bytes, largeBytes_ ? Large : Small);
      co_await std::move(draw);
      // A newer look has started a redraw of its own, which will also see to the original.
      if (alive.expired() || generation != lookGeneration_) co_return;
    }
  }
  // If a decode is already running this call returns at once; that decode finds the look
  // generation changed and starts again.
  if (file_ && !originalFailed_) decodeOriginal();
}

// holding_ pairs each hold with one release, so both may be called repeatedly without unbalancing
// the fetcher's count.
void ViewerPage::hold() {
  if (holding_ || !services_.fetcher) return;
  holding_ = true;
  services_.fetcher->holdOriginal(id_);
}

void ViewerPage::release() {
  if (!holding_ || !services_.fetcher) return;
  holding_ = false;
  library::releaseOriginalOffUi(services_.fetcher, id_);
}

// Does nothing while a fetch is under way or done. A failed fetch does not block it, so a page
// that becomes current again tries once more. Posters never get past the first line.
void ViewerPage::load() {
  if ((started_ && !failed_) || !services_.fetcher || poster_) return;
  if (file_) {
    // Fetched before: decoded again only when that failed.
    started_ = true;
    return;
  }
  started_ = true;
  failed_ = false;
  progress_.reset();
  // Progress and results carry this number, so those of an earlier, cancelled fetch are ignored.
  const uint64_t generation = ++generation_;
  hold();
  Q_EMIT statusChanged();
  fetchOriginal(generation);
}

// Applies only to a fetch still under way: a file that has arrived is kept, and a failure stays
// reported. Raising generation_ makes fetchOriginal() hand back a file that arrives in spite of
// the cancel.
void ViewerPage::stop() {
  if (!started_ || file_ || failed_) return;
  ++generation_;
  started_ = false;
  progress_.reset();
  release();
  auto cancel = services_.fetcher->cancelOriginal(id_);
  Q_UNUSED(cancel);
  Q_EMIT statusChanged();
}

void ViewerPage::report(uint64_t generation, int64_t done, int64_t total) {
  if (generation != generation_) return;
  // Set only by a partial report, such as 3 of 10 bytes. An original that reports just 10 of 10
  // leaves it false, and the "fullQuality" note is then not shown.
  if (total > 0 && done < total) downloaded_ = true;
  if (total < 1)
    progress_.reset();
  else
    progress_ = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  Q_EMIT statusChanged();
}

QCoro::Task<> ViewerPage::fetchOriginal(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  // The fetcher, the callback and the id are copied into the coroutine because the code after the
  // wait may need them when the page no longer exists.
  auto fetcher = services_.fetcher;
  auto done = services_.originalDone;
  const std::string id = id_;
  std::optional<std::filesystem::path> file;
  try {
    // Progress may come from the fetcher's threads: it is taken on the page's.
    auto fetch = fetcher->original(id_, [this, alive, generation](int64_t done, int64_t total) {
      if (alive.expired()) return;
      QMetaObject::invokeMethod(
          this,
          [this, alive, generation, done, total] {
            if (!alive.expired()) report(generation, done, total);
          },
          Qt::AutoConnection);
    });
    file = co_await std::move(fetch);
  } catch (...) {
    file.reset();
    if (!alive.expired() && generation == generation_)
      ScopedLog("viewer").w("original not fetched", std::current_exception());
  }
  // The page's life is tested first, since generation_ can be read only while it exists.
  if (alive.expired() || generation != generation_) {
    // Fetched for a page that went or stopped waiting: given back at once.
    if (file && done) done(id);
    co_return;
  }
  // A fetch that threw and one that returned no file end alike. The hold is given back, and load()
  // takes a new one on the next try.
  if (!file) {
    failed_ = true;
    release();
    Q_EMIT statusChanged();
    co_return;
  }
  file_ = std::move(file);
  Q_EMIT statusChanged();
  decodeOriginal();
  checkMotion(*file_);
}

namespace {

// What one decode hands back: the picture with its edit's colours and, if these change it, the
// same without them for comparing. release() gives up all four images on the release thread; null
// ones are skipped there.
struct DrawnOriginal {
  OriginalPictures shown;
  OriginalPictures plain;
  void release() {
    for (QImage* image : {&shown.full, &shown.fitted, &plain.full, &plain.fitted})
      releaseOnWorker(std::move(*image));
  }
};

// Runs on the originals thread. Without tone or brightness it takes the direct path, which makes
// no separate plain copy. An edit with brightness but no tone decodes to the full limit; a tone
// lowers the limit to maxSide.
DrawnOriginal drawOriginal(const std::filesystem::path& file, QSize bound, const PictureLook& look,
                           int maxSide) {
  DrawnOriginal drawn;
  // Crop, straightening and turns are the renderer's: only colours change pixels.
  if (!hasToneOrBrightness(look.edit)) {
    drawn.shown = decodeOriginalPictures(file, bound, kOriginalSideLimit, look);
    return drawn;
  }
  // A toned original is held to the displays' size: toning every pixel of a larger one shows nothing more.
  const QImage decoded =
      decodeOriginalPicture(file, toneChangesPicture(look.edit) ? maxSide : kOriginalSideLimit);
  if (decoded.isNull()) return drawn;
  const QSize whole = wholePictureBound(bound, look, decoded.size());
  // QImage shares its pixels, so the plain picture costs no second decode. Both versions are
  // fitted to the same bound and therefore have the same size, which keeps the picture in place
  // when comparing swaps them.
  drawn.plain = fittedPictures(decoded, whole);
  drawn.shown = fittedPictures(colouredPicture(decoded, look), whole);
  return drawn;
}

}  // namespace

// Runs one decode at a time for the page. File, look, bound and flag are copied up front, as the
// page may change while the worker runs. A result that no longer fits is dropped and, if still
// needed, decoded again from here, so callers that find decoding_ set can simply return.
QCoro::Task<> ViewerPage::decodeOriginal() {
  if (decoding_ || !file_) co_return;
  const std::filesystem::path file = *file_;
  std::weak_ptr<bool> alive = alive_;
  decoding_ = true;
  const auto wanted = decodeWanted_;
  const QSize bound = viewPixels_.isEmpty() ? QSize(kDefaultViewSide, kDefaultViewSide) : viewPixels_;
  const uint64_t generation = lookGeneration_;
  const PictureLook look = look_;
  const int maxSide = maxSide_;
  DrawnOriginal decoded;
  try {
    auto future = QtConcurrent::run(&originalsPool(), [file, wanted, bound, look, maxSide] {
      WorkerOutcome<DrawnOriginal> outcome;
      try {
        DrawnOriginal result;
        if (wanted->load()) result = drawOriginal(file, bound, look, maxSide);
        // A page left while it decoded lets its pixels go here, not on the UI thread.
        if (!wanted->load()) result = DrawnOriginal{};
        outcome.value = std::move(result);
      } catch (...) {
        outcome.error = std::current_exception();
      }
      return outcome;
    });
    auto decode = awaitWorker<DrawnOriginal>(std::move(future));
    decoded = co_await std::move(decode);
  } catch (...) {
    decoded = DrawnOriginal{};
  }
  // lookGeneration_ is read last, after the page is known to exist. The unwanted pixels are sent
  // to the release thread in every one of these cases.
  if (alive.expired() || !wanted->load() || generation != lookGeneration_) {
    decoded.release();
    if (alive.expired()) co_return;
  }
  // Cleared before the calls below: they would otherwise find it set and return without decoding.
  decoding_ = false;
  if (!wanted->load()) {
    // Skipped, or decoded for a page left meanwhile: decoded again once the page is current.
    if (current_ && stage_ < Original) decodeOriginal();
    co_return;
  }
  if (generation != lookGeneration_) {
    // Drawn with a look that changed meanwhile.
    decodeOriginal();
    co_return;
  }
  if (decoded.shown.full.isNull()) {
    originalFailed_ = true;
    Q_EMIT statusChanged();
    co_return;
  }
  originalLook_ = generation;
  show(std::move(decoded.shown), std::move(decoded.plain), Original, look);
  // The note appears at most once per page: later decodes, after an edit for instance, find
  // fullQualityShown_ already set.
  if (downloaded_ && !fullQualityShown_) {
    fullQualityVisible_ = true;
    fullQualityTimer_.start();
  }
  fullQualityShown_ = true;
  Q_EMIT statusChanged();
}

// Two failures are told apart. failed_ means the fetch failed, so started_ is cleared and the file
// is fetched again if the page is current. originalFailed_ alone means the file is there but did
// not decode, and only the decode is repeated.
void ViewerPage::retryOriginal() {
  originalFailed_ = false;
  if (failed_) {
    failed_ = false;
    started_ = false;
    if (current_) load();
  } else if (file_) {
    decodeOriginal();
  }
  Q_EMIT statusChanged();
}

// The clip takes precedence over comparing. An edited motion photo that is zoomed in therefore
// does neither: playClip() refuses when not resting. holdEnded() ends both without asking which
// had begun.
void ViewerPage::holdStarted(bool resting) {
  if (hasClip())
    playClip(resting);
  else
    setCompare(true);
}

void ViewerPage::holdEnded() {
  stopClip();
  setCompare(false);
}

// Turning it on needs an edit with tone or brightness; turning it off needs nothing. No pixels are
// drawn, but the revision rises because picture() now returns another image.
void ViewerPage::setCompare(bool on) {
  if (on == comparing_ || (on && !hasToneOrBrightness(look_.edit))) return;
  comparing_ = on;
  fadeMs_ = 0;
  ++revision_;
  Q_EMIT pictureChanged();
  Q_EMIT statusChanged();
}

// The stored thumbnails are dropped before loadThumbs() asks for them again. The small one is kept
// when some picture is already on screen.
void ViewerPage::retryThumbs() {
  previewFailed_ = false;
  if (services_.thumbs) {
    services_.thumbs->drop(id_, ThumbKind::large);
    if (stage_ == None) services_.thumbs->drop(id_, ThumbKind::small);
  }
  Q_EMIT statusChanged();
  loadThumbs();
}

}  // namespace ombrel::viewer

namespace ombrel::viewer {

namespace {

const ScopedLog clipLog("viewer");

// The clip's bytes lie inside the file: a motion photo whose offset points elsewhere plays nothing.
bool clipInsideFile(const std::filesystem::path& file, const media::MotionPhoto& motion) {
  std::error_code error;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file, error));
  // The length is compared with what remains after the offset, as offset + length could overflow.
  // In a file of 1000 bytes, offset 900 with length 100 passes and length 101 does not. Testing
  // offset against size first keeps the difference from going negative.
  return !error && motion.offset >= 0 && motion.length > 0 && motion.offset <= size &&
         motion.length <= size - motion.offset;
}

}  // namespace

std::optional<PhotoMotion> ViewerPage::motion() const {
  if (!services_.motions || poster_) return std::nullopt;
  return services_.motions->motionOf(id_);
}

QString ViewerPage::clipLabel() const {
  const auto found = motion();
  return found ? QString::fromStdString(found->label()) : QString();
}

// May be called before or after the clip is ready: the output is remembered, and clipOpened()
// hands it to a player that opens later.
void ViewerPage::setClipOutput(QObject* output) {
  clipOutput_ = output;
  if (clip_) clip_->setVideoOutput(output);
}

void ViewerPage::toggleClip(bool resting) {
  if (clip_ || clipLoading_) {
    stopClip();
    return;
  }
  playClip(resting);
}

void ViewerPage::playClip(bool resting) {
  const auto found = motion();
  if (!found || !services_.players || clip_ || clipLoading_ || !resting) return;
  runClip(*found);
}

// Prepares a clip in three steps: find a source, open a player on it, wait for clipOpened(). The
// source is the partner's file for a live clip, or a local server over the byte range inside the
// still. After each wait the run ends quietly if stopClip() or a newer run has raised
// clipGeneration_. Errors along the way end in clipFailedWith().
QCoro::Task<> ViewerPage::runClip(PhotoMotion found) {
  std::weak_ptr<bool> alive = alive_;
  const uint64_t g = ++clipGeneration_;
  clipLoading_ = true;
  clipFailed_ = false;
  clipFailedTimer_.stop();
  clipProgress_.reset();
  Q_EMIT clipChanged();
  const auto stale = [this, alive, g] { return alive.expired() || clipGeneration_ != g; };
  try {
    QUrl source;
    if (found.kind == PhotoMotion::Kind::liveClip) {
      // The partner's original, held while its clip plays.
      releasePartner();
      services_.fetcher->holdOriginal(found.clipId);
      heldPartner_ = found.clipId;
      // A fetch cancelled a moment ago is let go before the next begins.
      while (partnerCancel_ && *partnerCancel_) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (stale()) co_return;
      }
      // Marks the fetch as under way so that stopClip() can cancel it. It is cleared once the file
      // arrives, while heldPartner_ stays set for as long as the clip is in use.
      partnerFetch_ = found.clipId;
      auto fetch = services_.fetcher->original(found.clipId, [this, alive, g](int64_t done, int64_t total) {
        if (alive.expired() || total <= 0) return;
        QMetaObject::invokeMethod(
            this,
            [this, alive, g, done, total] {
              if (alive.expired() || clipGeneration_ != g) return;
              clipProgress_ = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
              Q_EMIT clipChanged();
            },
            Qt::AutoConnection);
      });
      const std::filesystem::path file = co_await std::move(fetch);
      if (stale()) co_return;
      partnerFetch_.reset();
      source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    } else {
      // The video inside the still's own original, served out of that file as it is.
      auto wait = originalFile();
      const std::filesystem::path file = co_await std::move(wait);
      if (stale()) co_return;
      auto read = onWorker([file]() -> std::optional<media::MotionPhoto> {
        auto motion = media::MotionPhotoReader::readFile(file);
        if (motion && !clipInsideFile(file, *motion)) return std::nullopt;
        return motion;
      });
      const auto motion = co_await std::move(read);
      if (stale()) co_return;
      if (!motion) throw std::runtime_error("no video in the file");
      auto server = VideoRangeServer::start(std::make_shared<library::FileSliceOriginal>(
          file, motion->offset, motion->length, motion->mime.empty() ? "video/mp4" : motion->mime));
      // Kept in a member because the player reads from this server for as long as the clip plays.
      clipServer_ = std::move(server);
      source = clipServer_->url();
    }
    clipOpening_ = services_.players->open(source);
    clipOpening_->initialise([this, alive, g](std::optional<std::string> error) {
      if (alive.expired()) return;
      // Deferred: the player may report from within its own calls.
      QMetaObject::invokeMethod(
          this,
          [this, alive, g, error] {
            if (!alive.expired()) clipOpened(g, error);
          },
          Qt::QueuedConnection);
    });
  } catch (...) {
    if (!alive.expired()) clipFailedWith(g, std::current_exception());
  }
}

// Turns the opening player into the playing one. A report from a run already stopped is ignored.
// The change callback and the output are set before play(), so neither the first change nor the
// first frame is missed.
void ViewerPage::clipOpened(uint64_t g, std::optional<std::string> error) {
  if (clipGeneration_ != g || !clipOpening_) return;
  if (error) return clipFailedWith(g, std::make_exception_ptr(std::runtime_error(*error)));
  clip_ = std::move(clipOpening_);
  clip_->setOnChanged([this] { onClipTick(); });
  if (clipOutput_) clip_->setVideoOutput(clipOutput_);
  clipLoading_ = false;
  Q_EMIT clipChanged();
  // A clip always plays from its start, once.
  clip_->play();
}

// Clears up after a run that failed, unless a newer one has taken over. The player's callback is
// removed before the player is destroyed, so it cannot call back into the page on its way out.
void ViewerPage::clipFailedWith(uint64_t g, const std::exception_ptr& error) {
  if (clipGeneration_ != g) return;
  clipLog.w("motion clip did not play", error);
  clipOpening_.reset();
  if (clip_) {
    clip_->setOnChanged({});
    clip_->setVideoOutput(nullptr);
    clip_.reset();
  }
  releasePartner();
  partnerFetch_.reset();
  if (clipServer_) clipServer_.reset();
  clipLoading_ = false;
  clipFailed_ = true;
  clipFailedTimer_.start();
  Q_EMIT clipChanged();
}

// Called from within the player, which stopClip() destroys, so the stop is queued until that call
// has returned. The generation captured here keeps a late stop from ending a clip started since.
void ViewerPage::onClipTick() {
  if (!clip_) return;
  const auto state = clip_->state();
  if (!state.error.empty() || state.completed) {
    std::weak_ptr<bool> alive = alive_;
    const uint64_t g = clipGeneration_;
    QMetaObject::invokeMethod(
        this,
        [this, alive, g] {
          if (!alive.expired() && clipGeneration_ == g) stopClip();
        },
        Qt::QueuedConnection);
  }
}

// The generation is raised first, so that a run still waiting finds itself stale when it resumes.
// The partner's hold and fetch are let go even when no clip is shown. A signal is sent only if
// there was a clip playing or loading.
void ViewerPage::stopClip() {
  ++clipGeneration_;
  releasePartner();
  cancelPartnerFetch();
  if (!clip_ && !clipLoading_) return;
  if (clip_) {
    clip_->setOnChanged({});
    clip_->setVideoOutput(nullptr);
    clip_.reset();
  }
  clipOpening_.reset();
  // Goes after both players, which may still be reading from it.
  clipServer_.reset();
  clipLoading_ = false;
  if (!*alive_) return;
  Q_EMIT clipChanged();
}

// The id is copied and the member cleared before the release, so a second call does nothing and
// one hold is given back once.
void ViewerPage::releasePartner() {
  if (!heldPartner_) return;
  const std::string partner = *heldPartner_;
  heldPartner_.reset();
  library::releaseOriginalOffUi(services_.fetcher, partner);
}

// The shared flag lets the next runClip() wait until this cancel has finished. Fetching the same
// partner before that could have the new fetch cancelled along with the old.
void ViewerPage::cancelPartnerFetch() {
  if (!partnerFetch_) return;
  const std::string partner = *partnerFetch_;
  partnerFetch_.reset();
  if (!services_.fetcher) return;
  auto running = std::make_shared<bool>(true);
  partnerCancel_ = running;
  awaitCancel(services_.fetcher, partner, running);
}

// Static, with its own copies of everything it needs: the destructor starts it through stopClip(),
// and it may finish after the page has gone.
QCoro::Task<> ViewerPage::awaitCancel(std::shared_ptr<MediaFetcher> fetcher, std::string id,
                                      std::shared_ptr<bool> running) {
  try {
    auto cancel = fetcher->cancelOriginal(id);
    co_await std::move(cancel);
  } catch (...) {
    // A cancel never reports.
  }
  *running = false;
}

// Waits for the still's own original, starting the fetch if none is under way; load() does nothing
// on passes where one is. A failed fetch throws, which runClip() turns into the clip's failure.
QCoro::Task<std::filesystem::path> ViewerPage::originalFile() {
  std::weak_ptr<bool> alive = alive_;
  while (!file_) {
    if (failed_) throw std::runtime_error("original unavailable");
    load();
    // Polled, so a page that goes meanwhile leaves nothing waiting on it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (alive.expired()) throw std::runtime_error("the page went");
  }
  co_return std::filesystem::path(*file_);
}

// Looks once per page for a video inside the fetched original, when the library does not yet know
// of one. The flag is set before the wait so that a second call cannot start another read. A find
// is reported to the motions service under the page's id.
QCoro::Task<> ViewerPage::checkMotion(std::filesystem::path file) {
  if (motionChecked_ || !services_.motions) co_return;
  motionChecked_ = true;
  if (motion()) co_return;
  std::weak_ptr<bool> alive = alive_;
  auto read = onWorker([file] { return media::MotionPhotoReader::readFile(file).has_value(); });
  const bool found = co_await std::move(read);
  if (found && !alive.expired()) services_.motions->found(id_);
}

}  // namespace ombrel::viewer
