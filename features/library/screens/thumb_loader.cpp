#include "features/library/screens/thumb_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

namespace ombrel {
namespace {

struct FadedSet {
  std::deque<std::string> order;
  std::unordered_set<std::string> ids;
};

FadedSet& fadedSet(ThumbKind kind) {
  static FadedSet sets[2];
  return sets[kind == ThumbKind::small ? 0 : 1];
}

std::shared_ptr<library::ThumbSource>& sourceSlot() {
  static std::shared_ptr<library::ThumbSource> source;
  return source;
}

UiTimers*& timersSlot() {
  static UiTimers* timers = nullptr;
  return timers;
}

UiTimers& timers() {
  return timersSlot() ? *timersSlot() : UiTimers::system();
}

}  // namespace

bool FadedThumbs::contains(std::string_view fileId, ThumbKind kind) {
  return fadedSet(kind).ids.contains(std::string(fileId));
}

void FadedThumbs::mark(std::string_view fileId, ThumbKind kind) {
  auto& set = fadedSet(kind);
  if (!set.ids.insert(std::string(fileId)).second) return;
  set.order.emplace_back(fileId);
  if (set.order.size() > kLimit) {
    set.ids.erase(set.order.front());
    set.order.pop_front();
  }
}

void FadedThumbs::clearForTests() {
  for (ThumbKind kind : kThumbKinds)
    fadedSet(kind) = {};
}

ThumbLoader::ThumbLoader(QObject* parent) : QObject(parent) {}

ThumbLoader::~ThumbLoader() = default;

void ThumbLoader::setSource(std::shared_ptr<library::ThumbSource> source) {
  sourceSlot() = std::move(source);
}

void ThumbLoader::setTimers(UiTimers* timers) {
  timersSlot() = timers;
}

void ThumbLoader::setFileId(const QString& fileId) {
  if (fileId == fileId_) return;
  fileId_ = fileId;
  wasPending_ = false;
  attempts_ = 0;
  retryTimer_.reset();
  emit fileIdChanged();
  load();
}

void ThumbLoader::setLarge(bool large) {
  const ThumbKind kind = large ? ThumbKind::large : ThumbKind::small;
  if (kind == kind_) return;
  kind_ = kind;
  emit largeChanged();
  load();
}

void ThumbLoader::setPixelWidth(int pixelWidth) {
  pixelWidth = std::max(0, pixelWidth);
  if (pixelWidth == pixelWidth_) return;
  const bool redecode = decodeSide(pixelWidth) != decodeSide(pixelWidth_);
  pixelWidth_ = pixelWidth;
  emit pixelWidthChanged();
  if (redecode) load();
}

void ThumbLoader::componentComplete() {
  complete_ = true;
  load();
}

int ThumbLoader::decodeSide(int pixelWidth) {
  if (pixelWidth <= 0) return 0;
  return (pixelWidth + kDecodeStep - 1) / kDecodeStep * kDecodeStep;
}

QImage ThumbLoader::decodeCover(const QByteArray& bytes, int side) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize own = reader.size();
  if (!own.isValid() || own.isEmpty()) return {};
  // Pixel limits apply before the decoder allocates anything.
  if (qint64(own.width()) * own.height() > 64LL * 1024 * 1024) return {};
  const int shorter = std::min(own.width(), own.height());
  if (side > 0 && side < shorter) {
    reader.setScaledSize(own.height() < own.width()
                             ? QSize(std::max(1, int(qint64(own.width()) * side / own.height())), side)
                             : QSize(side, std::max(1, int(qint64(own.height()) * side / own.width()))));
  }
  QImage image = reader.read();
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ThumbLoader::load() {
  if (!complete_) return;
  const quint64 generation = ++generation_;
  auto source = sourceSlot();
  if (fileId_.isEmpty() || !source) {
    setState(Broken);
    return;
  }
  const std::string id = fileId_.toStdString();
  if (auto hit = source->memoryHit(id, kind_)) {
    arrived(generation, std::move(hit), true);
    return;
  }
  // The previous picture stays up while a new kind or size decodes.
  if (state_ != Picture) setState(Loading);
  QPointer<ThumbLoader> self(this);
  source->request(id, kind_, [self, generation](library::ThumbSource::Picture bytes) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, bytes = std::move(bytes)]() mutable {
          if (self) self->arrived(generation, std::move(bytes), false);
        },
        Qt::QueuedConnection);
  });
}

void ThumbLoader::arrived(quint64 generation, library::ThumbSource::Picture bytes, bool fromMemory) {
  if (generation != generation_) return;
  if (!bytes || bytes->empty()) {
    missing();
    return;
  }
  QPointer<ThumbLoader> self(this);
  const int side = decodeSide(pixelWidth_);
  QThreadPool::globalInstance()->start([self, generation, bytes = std::move(bytes), side, fromMemory] {
    QImage image = decodeCover(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
        side);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, image = std::move(image), fromMemory]() mutable {
          if (self) self->decoded(generation, std::move(image), fromMemory);
        },
        Qt::QueuedConnection);
  });
}

void ThumbLoader::decoded(quint64 generation, QImage image, bool fromMemory) {
  if (generation != generation_) return;
  if (image.isNull()) {
    setState(Broken);
    return;
  }
  image_ = std::move(image);
  const std::string id = fileId_.toStdString();
  shouldFade_ = !fromMemory && !FadedThumbs::contains(id, kind_);
  if (fromMemory) FadedThumbs::mark(id, kind_);
  setState(Picture);
  emit pictureReady();
}

void ThumbLoader::missing() {
  auto source = sourceSlot();
  const std::string id = fileId_.toStdString();
  if (source && source->isPending(id)) {
    wasPending_ = true;
    if (attempts_ < kPendingRetries && !retryTimer_) {
      retryTimer_ = timers().start(std::chrono::milliseconds(kFirstRetryMs << attempts_), [this] {
        // Kept until the next retry: a timer is not destroyed from inside its own call.
        spentTimer_ = std::move(retryTimer_);
        ++attempts_;
        load();
      });
    }
    setState(NoPreview);
    return;
  }
  if (wasPending_) {
    // The upload has just finished: its thumbnail is in the store now.
    wasPending_ = false;
    setState(Loading);
    QMetaObject::invokeMethod(this, &ThumbLoader::load, Qt::QueuedConnection);
    return;
  }
  setState(Broken);
}

void ThumbLoader::retry() {
  if (auto source = sourceSlot(); source && !fileId_.isEmpty()) source->drop(fileId_.toStdString(), kind_);
  setState(Loading);
  load();
}

void ThumbLoader::markShown() {
  if (!fileId_.isEmpty()) FadedThumbs::mark(fileId_.toStdString(), kind_);
}

void ThumbLoader::setState(State state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged();
}

}  // namespace ombrel
