#include "features/viewer/screen/viewer_page.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/thumbnailer.h"

namespace ombrel::viewer {
namespace {

QImage pictureOfRaster(const media::RasterImage& raster) {
  if (!raster.isValid()) return {};
  const QImage::Format format = raster.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  QImage image(raster.width, raster.height, format);
  if (image.isNull()) return {};
  const size_t row = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.channels);
  for (int y = 0; y < raster.height; ++y)
    std::memcpy(image.scanLine(y), raster.pixels.data() + row * static_cast<size_t>(y), row);
  return image;
}

QImage pictureOfBytes(const Bytes& bytes) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

}  // namespace

QImage decodeOriginalPicture(const std::filesystem::path& path, int limit) {
  int orientation = 1;
  try {
    orientation = media::readExifOrientation(path);
  } catch (const std::exception&) {
    // Unreadable metadata leaves the pixels as stored.
  }
  auto raster = media::decodeToFit(path, limit, orientation);
  if (!raster) return {};
  return pictureOfRaster(*raster);
}

ViewerPage::ViewerPage(std::string id, ViewerServices services, QObject* parent, bool poster)
    : QObject(parent), id_(std::move(id)), services_(std::move(services)), poster_(poster) {
  fullQualityTimer_.setSingleShot(true);
  fullQualityTimer_.setInterval(kFullQualityMs);
  connect(&fullQualityTimer_, &QTimer::timeout, this, [this] {
    fullQualityVisible_ = false;
    emit statusChanged();
  });
  loadThumbs();
}

ViewerPage::~ViewerPage() {
  *alive_ = false;
  if (started_ && !file_ && !failed_ && services_.fetcher) {
    auto cancel = services_.fetcher->cancelOriginal(id_);
    Q_UNUSED(cancel);
  }
  release();
}

QString ViewerPage::status() const {
  if (failed_ || originalFailed_) return QStringLiteral("originalUnavailable");
  if (started_ && !file_) return QStringLiteral("progress");
  if (fullQualityVisible_) return QStringLiteral("fullQuality");
  return {};
}

int ViewerPage::progressPercent() const {
  return progress_ ? ringPercent(*progress_) : 0;
}

void ViewerPage::setFacts(double aspect, int longSide) {
  if (aspect == aspect_ && longSide == longSide_) return;
  aspect_ = aspect;
  longSide_ = longSide;
  emit factsChanged();
}

void ViewerPage::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  if (current)
    load();
  else
    stop();
  emit currentChanged();
}

void ViewerPage::loadThumbs() {
  if (stage_ == None && services_.thumbs) {
    if (auto bytes = services_.thumbs->memoryHit(id_, ThumbKind::small)) {
      QImage image = pictureOfBytes(*bytes);
      if (!image.isNull()) show(std::move(image), Small);
    }
  }
  if (stage_ == None && !smallLoading_) loadSmall();
  if (stage_ < Large && !largeLoading_) loadLarge();
}

QCoro::Task<> ViewerPage::loadSmall() {
  if (!services_.fetcher) co_return;
  std::weak_ptr<bool> alive = alive_;
  smallLoading_ = true;
  std::optional<QImage> image;
  try {
    // The fetcher stays alive for a fetch that outlives the page.
    auto fetcher = services_.fetcher;
    auto fetch = fetcher->smallThumbnail(id_);
    auto bytes = co_await std::move(fetch);
    if (bytes) {
      auto decode = onWorker([bytes = std::move(*bytes)] { return pictureOfBytes(bytes); });
      image = co_await std::move(decode);
    }
  } catch (...) {
    image.reset();
  }
  if (alive.expired()) co_return;
  smallLoading_ = false;
  if (image && !image->isNull() && stage_ == None) show(std::move(*image), Small);
}

QCoro::Task<> ViewerPage::loadLarge() {
  if (!services_.fetcher) co_return;
  std::weak_ptr<bool> alive = alive_;
  largeLoading_ = true;
  std::optional<QImage> image;
  try {
    auto fetcher = services_.fetcher;
    auto fetch = fetcher->largeThumbnail(id_);
    auto bytes = co_await std::move(fetch);
    if (bytes) {
      auto decode = onWorker([bytes = std::move(*bytes)] { return pictureOfBytes(bytes); });
      image = co_await std::move(decode);
    }
  } catch (...) {
    image.reset();
  }
  if (alive.expired()) co_return;
  largeLoading_ = false;
  if (!image || image->isNull()) {
    if (!previewFailed_) {
      previewFailed_ = true;
      emit statusChanged();
    }
    co_return;
  }
  // The original may have come first.
  if (stage_ < Large) show(std::move(*image), Large);
}

void ViewerPage::show(QImage image, Stage stage) {
  picture_ = std::move(image);
  stage_ = stage;
  ++revision_;
  emit pictureChanged();
  emit statusChanged();
}

void ViewerPage::hold() {
  if (holding_ || !services_.fetcher) return;
  holding_ = true;
  services_.fetcher->holdOriginal(id_);
}

void ViewerPage::release() {
  if (!holding_ || !services_.fetcher) return;
  holding_ = false;
  services_.fetcher->releaseOriginal(id_);
}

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
  const uint64_t generation = ++generation_;
  hold();
  emit statusChanged();
  fetchOriginal(generation);
}

void ViewerPage::stop() {
  if (!started_ || file_ || failed_) return;
  ++generation_;
  started_ = false;
  progress_.reset();
  release();
  auto cancel = services_.fetcher->cancelOriginal(id_);
  Q_UNUSED(cancel);
  emit statusChanged();
}

void ViewerPage::report(uint64_t generation, int64_t done, int64_t total) {
  if (generation != generation_) return;
  if (total > 0 && done < total) downloaded_ = true;
  if (total < 1)
    progress_.reset();
  else
    progress_ = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  emit statusChanged();
}

QCoro::Task<> ViewerPage::fetchOriginal(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  auto fetcher = services_.fetcher;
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
  if (alive.expired() || generation != generation_) co_return;
  if (!file) {
    failed_ = true;
    release();
    emit statusChanged();
    co_return;
  }
  file_ = std::move(file);
  emit statusChanged();
  decodeOriginal();
}

QCoro::Task<> ViewerPage::decodeOriginal() {
  if (decoding_ || !file_) co_return;
  const std::filesystem::path file = *file_;
  std::weak_ptr<bool> alive = alive_;
  decoding_ = true;
  QImage image;
  try {
    auto decode = onWorker([file] { return decodeOriginalPicture(file); });
    image = co_await std::move(decode);
  } catch (...) {
    image = QImage();
  }
  if (alive.expired()) co_return;
  decoding_ = false;
  if (image.isNull()) {
    originalFailed_ = true;
    emit statusChanged();
    co_return;
  }
  show(std::move(image), Original);
  if (downloaded_ && !fullQualityShown_) {
    fullQualityVisible_ = true;
    fullQualityTimer_.start();
  }
  fullQualityShown_ = true;
  emit statusChanged();
}

void ViewerPage::retryOriginal() {
  originalFailed_ = false;
  if (failed_) {
    failed_ = false;
    started_ = false;
    if (current_) load();
  } else if (file_) {
    decodeOriginal();
  }
  emit statusChanged();
}

void ViewerPage::retryThumbs() {
  previewFailed_ = false;
  if (services_.thumbs) {
    services_.thumbs->drop(id_, ThumbKind::large);
    if (stage_ == None) services_.thumbs->drop(id_, ThumbKind::small);
  }
  emit statusChanged();
  loadThumbs();
}

}  // namespace ombrel::viewer
