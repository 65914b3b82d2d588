#include "features/library/screens/thumb_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSysInfo>
#include <QThreadPool>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/async/image_pool.h"
#include "core/log/log.h"
#include "core_media/src/image_decoder.h"
#include "features/edit/pictures/jpeg_size.h"
#include "features/edit/pictures/toned_preview.h"
#include "features/library/screens/decoded_thumbs.h"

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

ThumbLoader::Toner& tonerSlot() {
  static ThumbLoader::Toner toner;
  return toner;
}

UiTimers& timers() {
  return timersSlot() ? *timersSlot() : UiTimers::system();
}

const ScopedLog kLog("thumbs");

bool hasGeometry(const std::optional<media::PhotoEdit>& edit) {
  return edit && (!edit->isFullFrame() || edit->angle() != 0);
}

// Everything besides the file that makes a decoded picture differ. A toned picture is kept by its toned
// key: the original's size counts only for a tone whose detail work scales with it.

std::string decodedVariant(ThumbKind kind, int width, ThumbLoader::Fit fit, int turns,
                           const std::optional<media::PhotoEdit>& edit, int originalLongSide, bool laidOut) {
  // The whole picture for a frame to lay out (and turn), or its crop drawn.
  const bool whole = laidOut && hasGeometry(edit);
  std::string variant = std::to_string(int(kind)) + ' ' + std::to_string(ThumbLoader::decodeSide(width)) +
                        ' ' + std::to_string(int(fit)) + ' ' + std::to_string(whole ? 0 : turns);
  if (!edit) return variant;
  if (whole) variant += " whole";
  // An edit made here (the colours of a stored one) has no map of its own: its own map tells it apart.
  const edit::TonedImageKey key = edit::tonedImageKeyOf(
      compactJson(edit->stored().is_null() ? edit->toJson() : edit->stored()), edit->tone(),
      originalLongSide > 0 ? std::optional<int>(originalLongSide) : std::nullopt);
  variant += ' ' + key.source;
  if (key.originalSide) variant += " side " + std::to_string(*key.originalSide);
  return variant;
}

std::string warmingKey(std::string_view fileId, std::string_view variant) {
  std::string key(fileId);
  key += '\0';
  key += variant;
  return key;
}

}  // namespace

// One picture read and decoded ahead of the control that will show it, and the loaders waiting for it.
// UI thread; the decode's thread sees only `decode`.
struct ThumbLoader::Warming {
  std::string key;
  // 1 while wanted; `decode` reads it.
  std::shared_ptr<std::atomic<quint64>> current;
  Decode decode;
  library::ThumbSource::Hold request;
  std::vector<std::pair<QPointer<ThumbLoader>, quint64>> waiters;
  // What runs once the decode is done (afterWarm).
  std::vector<std::function<void()>> finished;

  // The decodes on their way, by file and variant.
  static std::unordered_map<std::string, std::weak_ptr<Warming>>& all() {
    static std::unordered_map<std::string, std::weak_ptr<Warming>> warmings;
    return warmings;
  }
  ~Warming() {
    // Given up: a decode not started yet is skipped.
    current->store(0);
    auto& warmings = all();
    if (auto found = warmings.find(key); found != warmings.end() && found->second.expired())
      warmings.erase(found);
  }
};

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

ThumbLoader::~ThumbLoader() {
  currentGeneration_->store(0);
}

void ThumbLoader::setSource(std::shared_ptr<library::ThumbSource> source) {
  // Pictures decoded from another source are not this one's.
  DecodedThumbs::shared().clear();
  sourceSlot() = std::move(source);
}

void ThumbLoader::setTimers(UiTimers* timers) {
  timersSlot() = timers;
}

void ThumbLoader::setToner(Toner toner) {
  // Edited pictures decoded before were toned by the toner before.
  DecodedThumbs::shared().clear();
  tonerSlot() = std::move(toner);
}

ThumbLoader::Toner ThumbLoader::toner() {
  return tonerSlot();
}

void ThumbLoader::setFileId(const QString& fileId) {
  if (fileId == fileId_) return;
  fileId_ = fileId;
  wasPending_ = false;
  resetRetries();
  // Loading before the news: a control that learns of its first file while still broken for having none
  // made its broken box and dropped it again.
  load();
  Q_EMIT fileIdChanged();
}

void ThumbLoader::setLarge(bool large) {
  const ThumbKind kind = large ? ThumbKind::large : ThumbKind::small;
  if (kind == kind_) return;
  kind_ = kind;
  resetRetries();
  Q_EMIT largeChanged();
  load();
}

void ThumbLoader::setPixelWidth(int pixelWidth) {
  pixelWidth = std::max(0, pixelWidth);
  if (pixelWidth == pixelWidth_) return;
  // A picture shown whole stays for any width it fits within: a zoom widens the item every frame.
  const bool redecode = decodeSide(pixelWidth) != decodeSide(pixelWidth_) &&
                        !(wholeSide_ > 0 && decodeSide(pixelWidth) >= wholeSide_);
  pixelWidth_ = pixelWidth;
  Q_EMIT pixelWidthChanged();
  if (redecode) load();
}

void ThumbLoader::setFit(Fit fit) {
  if (fit == fit_) return;
  fit_ = fit;
  Q_EMIT fitChanged();
  load();
}

void ThumbLoader::setFallbackToSmall(bool fallback) {
  if (fallback == fallbackToSmall_) return;
  fallbackToSmall_ = fallback;
  Q_EMIT fallbackToSmallChanged();
  if (kind_ == ThumbKind::large && !wantedShown_) load();
}

void ThumbLoader::setQuarterTurns(int turns) {
  turns = turns < 0 ? -1 : turns % 4;
  if (turns == quarterTurns_) return;
  quarterTurns_ = turns;
  Q_EMIT quarterTurnsChanged();
  if (turnsToShow() != shownTurns_) load();
}

void ThumbLoader::resetRetries() {
  attempts_ = 0;
  retryTimer_.reset();
}

int ThumbLoader::turnsToShow() const {
  if (quarterTurns_ >= 0) return quarterTurns_;
  auto source = sourceSlot();
  return source && !fileId_.isEmpty() ? source->quarterTurns(fileId_.toStdString()) : 0;
}

int ThumbLoader::originalLongSideToShow() const {
  auto source = sourceSlot();
  return source && !fileId_.isEmpty() ? source->originalLongSide(fileId_.toStdString()) : 0;
}

std::optional<media::PhotoEdit> ThumbLoader::editToShow() const {
  auto source = sourceSlot();
  auto edit = source && !fileId_.isEmpty() ? source->edit(fileId_.toStdString()) : std::nullopt;
  if (!edit || framed_) return edit;
  // Its colours alone: a picture without them is the plain one, decoded and kept once for both.
  media::PhotoEdit colours({}, 0, edit->brightness(), edit->tone());
  if (colours.isNone()) return std::nullopt;
  return colours;
}

void ThumbLoader::setLaidOut(bool laidOut) {
  if (laidOut == laidOut_) return;
  laidOut_ = laidOut;
  Q_EMIT laidOutChanged();
  if (complete_ && framed_) load();
}

QVariant ThumbLoader::frameEdit() const {
  if (!framing()) return {};
  const media::EditCrop& crop = shownEdit_->crop();
  return QVariantMap{{QStringLiteral("crop"), QVariantList{crop.left, crop.top, crop.right, crop.bottom}},
                     {QStringLiteral("angle"), shownEdit_->angle()}};
}

namespace {

media::PixelSizeF turnedOutput(media::PixelSizeF picture, const media::PhotoEdit& edit, int turns) {
  media::PixelSizeF out = edit.outputSize(picture);
  if (turns % 2 != 0) std::swap(out.width, out.height);
  return out;
}

QRectF fittedBox(QSizeF shape, ThumbLoader::Fit fit, double width, double height) {
  if (!(shape.width() > 0 && shape.height() > 0) || !(width > 0 && height > 0))
    return QRectF(0, 0, width, height);
  const double scale = fit == ThumbLoader::Cover ? std::max(width / shape.width(), height / shape.height())
                                                 : std::min(width / shape.width(), height / shape.height());
  const QSizeF size = shape * scale;
  return QRectF(QPointF((width - size.width()) / 2, (height - size.height()) / 2), size);
}

}  // namespace

QSizeF ThumbLoader::frameShape() const {
  if (!framing()) return {};
  const media::PixelSizeF out =
      turnedOutput({double(image_.width()), double(image_.height())}, *shownEdit_, shownTurns_);
  return {out.width, out.height};
}

QRectF ThumbLoader::frameBox(QSizeF shape, double width, double height) const {
  return fittedBox(shape, fit_, width, height);
}

QRectF ThumbLoader::frameBoxOf(media::PixelSizeF picture, const media::PhotoEdit& edit, int turns, Fit fit,
                               double width, double height) {
  const media::PixelSizeF out = turnedOutput(picture, edit, turns);
  return fittedBox({out.width, out.height}, fit, width, height);
}

void ThumbLoader::setFramed(bool framed) {
  if (framed == framed_) return;
  framed_ = framed;
  Q_EMIT framedChanged();
  if (complete_) load();
}

void ThumbLoader::componentComplete() {
  complete_ = true;
  if (auto source = sourceSlot()) {
    QPointer<ThumbLoader> self(this);
    factsHold_ = source->watchFacts([self] {
      // After the container has told everyone: a load may watch other providers.
      if (self) QMetaObject::invokeMethod(self, &ThumbLoader::factsChanged, Qt::QueuedConnection);
    });
  }
  load();
}

void ThumbLoader::factsChanged() {
  auto source = sourceSlot();
  if (!source || fileId_.isEmpty()) return;
  // The upload has finished while "no preview" was up: its thumbnail is in the store now.
  if (state_ == NoPreview && !source->isPending(fileId_.toStdString())) {
    missing();
    return;
  }
  if (state_ == Picture && (turnsToShow() != shownTurns_ || editToShow() != shownEdit_)) load();
}

int ThumbLoader::decodeSide(int pixelWidth) {
  if (pixelWidth <= 0) return 0;
  return (pixelWidth + kDecodeStep - 1) / kDecodeStep * kDecodeStep;
}

namespace {

// Pixel limits apply before the decoder allocates anything.
constexpr qint64 kMostDecodedPixels = 64LL * 1024 * 1024;

// The size a picture of `own` pixels is shown at: for a cover fit the shorter side ends at `side`, for any
// other the width does; never enlarged, 0 = its own size.
QSize shownSize(QSize own, int side, ThumbLoader::Fit fit) {
  const bool byHeight = fit == ThumbLoader::Cover && own.height() < own.width();
  if (side <= 0 || side >= (byHeight ? own.height() : own.width())) return own;
  return byHeight ? QSize(std::max(1, int(qint64(own.width()) * side / own.height())), side)
                  : QSize(side, std::max(1, int(qint64(own.height()) * side / own.width())));
}

// JPEGs, the thumbnails the library stores, decode straight into the format the grid draws; anything
// else, or a JPEG this path cannot take, goes through the toolkit's reader.
QImage decodeJpegShown(ByteView bytes, int side, ThumbLoader::Fit fit, ThumbLoader::Pixels pixels) {
  const auto own = media::jpegDecodeSize(bytes, 0, 0);
  if (!own || qint64(own->width) * own->height > kMostDecodedPixels) return {};
  const QSize shown = shownSize(QSize(own->width, own->height), side, fit);
  const auto decodeSize = media::jpegDecodeSize(bytes, shown.width(), shown.height());
  if (!decodeSize) return {};
  const bool forTone = pixels == ThumbLoader::Pixels::forTone;
  QImage image(decodeSize->width, decodeSize->height,
               forTone ? QImage::Format_RGBX8888 : QImage::Format_ARGB32_Premultiplied);
  const auto decode = forTone ? &media::decodeJpegRgba : &media::decodeJpegBgra;
  if (image.isNull() || !decode(bytes, *decodeSize, image.bits(), static_cast<int>(image.bytesPerLine())))
    return {};
  if (image.size() == shown) return image;
  return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage ThumbLoader::decodeAt(const QByteArray& bytes, int side, Fit fit, Pixels pixels) {
  const ByteView view(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  if (media::sniffImageFormat(view) == media::ImageFormat::jpeg) {
    if (QImage image = decodeJpegShown(view, side, fit, pixels); !image.isNull()) return image;
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize own = reader.size();
  if (!own.isValid() || own.isEmpty()) return {};
  if (qint64(own.width()) * own.height() > kMostDecodedPixels) return {};
  const QSize shown = shownSize(own, side, fit);
  if (shown != own) reader.setScaledSize(shown);
  QImage image = reader.read();
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int ThumbLoader::editedDecodeSide(int pixelWidth, media::PixelSizeF stored, const media::PhotoEdit& edit) {
  const media::PixelRect out = edit.outputRect(stored);
  const double shorter = std::min(stored.width, stored.height);
  const double ratio = shorter > 0 ? std::min(out.width(), out.height()) / shorter : 0;
  if (pixelWidth <= 0 || !(ratio > 0)) return 0;
  return decodeSide(static_cast<int>(std::min(std::ceil(pixelWidth / ratio), 1e6)));
}

QImage ThumbLoader::brightened(QImage image, double brightness) {
  if (image.isNull() || brightness == 0 || !std::isfinite(brightness)) return image;
  const std::array<uint8_t, 256> map =
      media::PhotoEdit().copyWith(brightness, std::nullopt).brightnessTable();
  // Photos are opaque: the channels are mapped as they are stored, alpha left alone.
  int step = 4;
  switch (image.format()) {
    case QImage::Format_RGB888:
      step = 3;
      break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
      break;
    default:
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // Alpha is the fourth byte in memory of every 32-bit format above on a little-endian machine, and the
  // first of ARGB32's on a big-endian one.
  const int alphaAt = step == 3 ? -1
                                : (QSysInfo::ByteOrder == QSysInfo::LittleEndian ||
                                           image.format() == QImage::Format_RGBX8888 ||
                                           image.format() == QImage::Format_RGBA8888 ||
                                           image.format() == QImage::Format_RGBA8888_Premultiplied
                                       ? 3
                                       : 0);
  const int rowBytes = image.width() * step;
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < rowBytes; ++x)
      if (x % step != alphaAt) row[x] = map[row[x]];
  }
  return image;
}

QImage ThumbLoader::drawEdit(const QImage& decoded, media::PixelSizeF stored, const media::PhotoEdit& edit) {
  if (decoded.isNull() || !(stored.width > 0)) return decoded;
  const media::PixelRect out = edit.outputRect(stored);
  // The decode is smaller than the stored picture: the crop shrinks with it.
  const double scale = decoded.width() / stored.width;
  const QSize size(std::max(1, static_cast<int>(std::lround(out.width() * scale))),
                   std::max(1, static_cast<int>(std::lround(out.height() * scale))));
  // The space is the crop at the decode's scale, so the child keeps the decode's own size (k is 1).
  const edit::EditedFrameLayout layout = edit::editedFrameLayout(
      edit, {double(decoded.width()), double(decoded.height())}, out.width() * scale, out.height() * scale);
  if (!layout.transformed) return decoded;
  QImage result(size, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The child is centred in the space and turned about its own centre, then moved so the crop fills it.
  painter.translate(out.width() * scale / 2 + layout.dx, out.height() * scale / 2 + layout.dy);
  painter.rotate(layout.angleRadians * 180 / M_PI);
  painter.drawImage(QPointF(-decoded.width() / 2.0, -decoded.height() / 2.0), decoded);
  painter.end();
  return result;
}

ThumbLoader::Frame ThumbLoader::decodeFrame(const QByteArray& bytes, int pixelWidth, Fit fit,
                                            const std::optional<media::PhotoEdit>& edit, Pixels pixels) {
  if (edit && (!edit->isFullFrame() || edit->angle() != 0)) {
    const ByteView view(reinterpret_cast<const uint8_t*>(bytes.constData()),
                        static_cast<size_t>(bytes.size()));
    if (const auto own = edit::jpegSize(view))
      return {decodeAt(bytes, editedDecodeSide(pixelWidth, *own, *edit), Cover, pixels), *own};
    // Not a JPEG: its own pixels say its size.
    QImage whole = decodeAt(bytes, 0, Cover, pixels);
    const media::PixelSizeF size{double(whole.width()), double(whole.height())};
    return {std::move(whole), size};
  }
  return {decodeAt(bytes, decodeSide(pixelWidth), fit, pixels), std::nullopt};
}

QImage ThumbLoader::finishFrame(Frame frame, const std::optional<media::PhotoEdit>& edit) {
  if (frame.image.isNull() || !edit) return std::move(frame.image);
  QImage image = brightened(std::move(frame.image), edit->brightness());
  return frame.stored ? drawEdit(image, *frame.stored, *edit) : image;
}

QImage ThumbLoader::decodeShown(const QByteArray& bytes, int pixelWidth, Fit fit,
                                const std::optional<media::PhotoEdit>& edit, int originalLongSide) {
  const Toner toner = edit && !edit->tone().isNone() ? tonerSlot() : Toner();
  Frame frame = decodeFrame(bytes, pixelWidth, fit, edit, toner ? Pixels::forTone : Pixels::forScreen);
  if (toner && !frame.image.isNull())
    frame.image = toner(std::move(frame.image), *edit, std::max(0, originalLongSide));
  return finishFrame(std::move(frame), edit);
}

void ThumbLoader::load() {
  if (!complete_) return;
  // Whichever way the load goes, the shimmer follows where it ends.
  struct Follow {
    ThumbLoader* self;
    ~Follow() { self->updateShimmers(); }
  } follow{this};
  const quint64 generation = ++generation_;
  currentGeneration_->store(generation);
  // Until its answer, the picture shown says nothing of what this load decodes (another file, fit or edit).
  wholeSide_ = 0;
  warming_.reset();
  wantedShown_ = false;
  wantedMissing_ = false;
  smallAsked_ = false;
  smallMissing_ = false;
  auto source = sourceSlot();
  if (fileId_.isEmpty() || !source) {
    hold_.reset();
    smallHold_.reset();
    setState(Broken);
    return;
  }
  if (shownDecoded(generation, kind_)) {
    hold_.reset();
    smallHold_.reset();
    return;
  }
  // A small stand-in is asked for by the control itself.
  if (!(fallbackToSmall_ && kind_ == ThumbKind::large) && joinWarming(generation, kind_)) {
    hold_.reset();
    smallHold_.reset();
    if (state_ != Picture) setState(Loading);
    return;
  }
  const std::string id = fileId_.toStdString();
  if (auto hit = source->memoryHit(id, kind_)) {
    hold_.reset();
    smallHold_.reset();
    // The decode takes a while too: the last file's box (broken, waiting) says nothing of this one.
    if (state_ != Picture) setState(Loading);
    arrived(generation, std::move(hit), true, kind_);
    return;
  }
  // The previous picture stays up while a new kind or size decodes.
  if (state_ != Picture) setState(Loading);
  // New holds before the old ones go, so a provider both share is not dropped in between.
  library::ThumbSource::Hold small;
  if (fallbackToSmall_ && kind_ == ThumbKind::large) {
    smallAsked_ = true;
    if (shownDecoded(generation, ThumbKind::small)) {
      // Shown already; the large one is still asked for.
    } else if (auto hit = source->memoryHit(id, ThumbKind::small)) {
      arrived(generation, std::move(hit), true, ThumbKind::small);
    } else {
      small = ask(*source, ThumbKind::small, generation);
    }
  }
  auto wanted = ask(*source, kind_, generation);
  hold_ = std::move(wanted);
  smallHold_ = std::move(small);
}

library::ThumbSource::Hold ThumbLoader::ask(library::ThumbSource& source, ThumbKind kind,
                                            quint64 generation) {
  // The bytes go from the source's thread to the decode at once: a trip through the UI thread in between
  // would hold the picture back by a frame. What the decode needs is read now, while on the UI thread.
  Decode decode = decodeFor(generation, kind, false);
  return source.request(fileId_.toStdString(), kind, [decode](library::ThumbSource::Picture bytes) {
    if (!bytes || bytes->empty()) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self = decode.self, generation = decode.generation, kind = decode.kind] {
            if (self && generation == self->generation_) self->noBytes(kind);
          },
          Qt::QueuedConnection);
      return;
    }
    startDecode(decode, std::move(bytes));
  });
}

void ThumbLoader::arrived(quint64 generation, library::ThumbSource::Picture bytes, bool fromMemory,
                          ThumbKind kind) {
  if (generation != generation_) return;
  if (!bytes || bytes->empty()) {
    noBytes(kind);
    return;
  }
  if (kind != kind_ && wantedShown_) return;
  if (kind == kind_) wantedMissing_ = false;
  startDecode(decodeFor(generation, kind, fromMemory), std::move(bytes));
}

ThumbLoader::Decode ThumbLoader::decodeFor(quint64 generation, ThumbKind kind, bool fromMemory) const {
  return Decode{QPointer<ThumbLoader>(const_cast<ThumbLoader*>(this)),
                currentGeneration_,
                generation,
                fileId_.toStdString(),
                DecodedThumbs::shared().epoch(),
                kind,
                fromMemory,
                pixelWidth_,
                fit_,
                turnsToShow(),
                editToShow(),
                originalLongSideToShow(),
                laidOut_ && framed_};
}

std::string ThumbLoader::variantOf(ThumbKind kind) const {
  return decodedVariant(kind, pixelWidth_, fit_, turnsToShow(), editToShow(), originalLongSideToShow(),
                        laidOut_ && framed_);
}

bool ThumbLoader::shownDecoded(quint64 generation, ThumbKind kind) {
  const int turns = turnsToShow();
  auto edit = editToShow();
  QImage image = DecodedThumbs::shared().find(
      fileId_.toStdString(),
      decodedVariant(kind, pixelWidth_, fit_, turns, edit, originalLongSideToShow(), laidOut_ && framed_));
  if (image.isNull()) return false;
  // Shown in this call, so in the control's first frame: as from memory, without a fade.
  decoded(generation, std::move(image), true, kind, turns, std::move(edit));
  return true;
}

// One toned picture on its way: waiting for a slot, then toning on a worker.
struct ThumbLoader::ToneJob {
  Decode decode;
  // Decoded again, untoned, when the toner fails: the frame is handed to it, not copied.
  library::ThumbSource::Picture bytes;
  Frame frame;
  Shown shown;
  Toner toner;
  // Its tone denoises or sharpens a resized picture: one such job at a time.
  bool bigDetail = false;
};

QImage ThumbLoader::shownPicture(const Decode& decode, Frame frame) {
  const bool whole = decode.laidOut && hasGeometry(decode.edit);
  QImage image = whole ? brightened(std::move(frame.image), decode.edit->brightness())
                       : finishFrame(std::move(frame), decode.edit);
  // A whole picture is turned with its frame.
  if (!image.isNull() && decode.turns != 0 && !whole)
    image = image.transformed(QTransform().rotate(90.0 * decode.turns));
  if (!image.isNull())
    DecodedThumbs::shared().put(decode.fileId,
                                decodedVariant(decode.kind, decode.width, decode.fit, decode.turns,
                                               decode.edit, decode.originalLongSide, decode.laidOut),
                                image, decode.epoch);
  return image;
}

void ThumbLoader::decodeThenShow(Decode decode, const library::ThumbSource::Picture& bytes, Shown shown) {
  Toner toner = decode.edit && !decode.edit->tone().isNone() ? tonerSlot() : Toner();
  Frame frame = decodeFrame(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
      decode.width, decode.fit, decode.edit, toner ? Pixels::forTone : Pixels::forScreen);
  if (toner && !frame.image.isNull()) {
    const media::PhotoTone& tone = decode.edit->tone();
    const bool bigDetail = (tone.denoise != 0 || tone.sharpen != 0) && decode.width > 0;
    auto job = std::make_shared<ToneJob>(
        ToneJob{std::move(decode), bytes, std::move(frame), std::move(shown), std::move(toner), bigDetail});
    // The limiters count on the UI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [job = std::move(job)]() mutable { startToneJob(std::move(job)); },
        Qt::QueuedConnection);
    return;
  }
  QImage image = shownPicture(decode, std::move(frame));
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [shown = std::move(shown), image = std::move(image)]() mutable { shown(std::move(image)); },
      Qt::QueuedConnection);
}

namespace {

void takeSlot(edit::ToneJobs& jobs, std::function<void()> then) {
  if (jobs.tryTake())
    then();
  else
    jobs.wait(std::move(then));
}

}  // namespace

void ThumbLoader::startToneJob(std::shared_ptr<ToneJob> job) {
  const auto underJobs = [job] { takeSlot(edit::toneJobs(), [job] { runToneJob(job); }); };
  if (job->bigDetail)
    takeSlot(edit::bigDetailJobs(), underJobs);
  else
    underJobs();
}

void ThumbLoader::runToneJob(std::shared_ptr<ToneJob> job) {
  const auto release = [bigDetail = job->bigDetail] {
    edit::toneJobs().release();
    if (bigDetail) edit::bigDetailJobs().release();
  };
  // Scrolled away while waiting: the slot goes to the next picture.
  if (job->decode.current->load() != job->decode.generation) {
    kLog.d("toned image no longer wanted");
    release();
    return;
  }
  imagePool().start([job = std::move(job), release] {
    nameImageThread("tone");
    std::string note;
    // Handed over, not copied: the toner may tone the decode's own pixels.
    const QSize size = job->frame.image.size();
    try {
      QImage toned = job->toner(std::exchange(job->frame.image, QImage()), *job->decode.edit,
                                std::max(0, job->decode.originalLongSide));
      if (toned.size() == size)
        job->frame.image = std::move(toned);
      else
        note = "a picture of the wrong size";
    } catch (const std::exception& e) {
      note = typeid(e).name();
    } catch (...) {
      note = "an unknown error";
    }
    if (!note.empty())
      job->frame = decodeFrame(QByteArray::fromRawData(reinterpret_cast<const char*>(job->bytes->data()),
                                                       qsizetype(job->bytes->size())),
                               job->decode.width, job->decode.fit, job->decode.edit);
    QImage image = shownPicture(job->decode, std::move(job->frame));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [job, release, note = std::move(note), image = std::move(image)]() mutable {
          release();
          // The untoned picture is shown anyway.
          if (!note.empty()) kLog.w("tone not applied: " + note);
          job->shown(std::move(image));
        },
        Qt::QueuedConnection);
  });
}

void ThumbLoader::startDecode(Decode decode, library::ThumbSource::Picture bytes) {
  const auto stale = [](const Decode& decode) { return decode.current->load() != decode.generation; };
  if (stale(decode)) return;
  QThreadPool::globalInstance()->start(
      [decode = std::move(decode), bytes = std::move(bytes), stale]() mutable {
        if (stale(decode)) return;
        Shown shown = [self = decode.self, generation = decode.generation, fromMemory = decode.fromMemory,
                       kind = decode.kind, turns = decode.turns, edit = decode.edit](QImage image) {
          if (self) self->decoded(generation, std::move(image), fromMemory, kind, turns, edit);
        };
        decodeThenShow(std::move(decode), bytes, std::move(shown));
      });
}

void ThumbLoader::noBytes(ThumbKind kind) {
  if (kind == kind_) {
    wantedMissing_ = true;
    // The small stand-in stays, or is still on its way.
    if (smallAsked_ && !smallMissing_) return;
  } else {
    smallMissing_ = true;
    if (!wantedMissing_) return;
  }
  missing();
}

void ThumbLoader::decoded(quint64 generation, QImage image, bool fromMemory, ThumbKind kind, int turns,
                          std::optional<media::PhotoEdit> edit) {
  if (generation != generation_) return;
  if (kind != kind_ && wantedShown_) return;
  if (image.isNull()) {
    if (kind == kind_) {
      setState(Broken);
    } else {
      noBytes(kind);
    }
    return;
  }
  image_ = std::move(image);
  shownKind_ = kind;
  shownTurns_ = turns;
  shownEdit_ = std::move(edit);
  framing_ = laidOut_ && framed_ && hasGeometry(shownEdit_);
  wholeSide_ = 0;
  if (kind == kind_ && !shownEdit_) {
    // The side a decode never enlarges past: the shorter one of a landscape cover, else the width.
    const QSize unturned = turns % 2 != 0 ? image_.size().transposed() : image_.size();
    const int limiting =
        fit_ == Cover && unturned.height() < unturned.width() ? unturned.height() : unturned.width();
    const int side = decodeSide(pixelWidth_);
    if (side > 0 && limiting < side) wholeSide_ = limiting;
  }
  if (kind == kind_) {
    wantedShown_ = true;
    wantedMissing_ = false;
  }
  const std::string id = fileId_.toStdString();
  shouldFade_ = !fromMemory && !FadedThumbs::contains(id, kind_);
  if (fromMemory) FadedThumbs::mark(id, kind_);
  setState(Picture);
  Q_EMIT pictureReady();
  // The turns or the edit changed while the picture was on its way: it is decoded again as it is now.
  if (turnsToShow() != shownTurns_ || editToShow() != shownEdit_) load();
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
        if (auto again = sourceSlot()) again->refresh(fileId_.toStdString(), kind_);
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
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (auto again = sourceSlot()) again->refresh(fileId_.toStdString(), kind_);
          load();
        },
        Qt::QueuedConnection);
    return;
  }
  setState(Broken);
}

std::shared_ptr<void> ThumbLoader::warm(const std::string& fileId, ThumbKind kind, int pixelWidth, Fit fit,
                                        bool laidOut) {
  auto source = sourceSlot();
  if (!source || fileId.empty()) return nullptr;
  auto current = std::make_shared<std::atomic<quint64>>(1);
  Decode decode{nullptr,
                current,
                1,
                fileId,
                DecodedThumbs::shared().epoch(),
                kind,
                false,
                std::max(0, pixelWidth),
                fit,
                source->quarterTurns(fileId),
                source->edit(fileId),
                source->originalLongSide(fileId),
                laidOut};
  const std::string variant = decodedVariant(kind, decode.width, fit, decode.turns, decode.edit,
                                             decode.originalLongSide, decode.laidOut);
  if (!DecodedThumbs::shared().find(fileId, variant).isNull()) return nullptr;
  std::string key = warmingKey(fileId, variant);
  auto& warmings = Warming::all();
  if (auto found = warmings.find(key); found != warmings.end())
    if (auto live = found->second.lock()) return live;
  auto warming = std::make_shared<Warming>();
  warming->key = key;
  warming->current = std::move(current);
  warming->decode = decode;
  warmings[std::move(key)] = warming;
  const std::weak_ptr<Warming> weak = warming;
  const auto decodeOnPool = [weak, decode](library::ThumbSource::Picture bytes) {
    if (decode.current->load() == 0) return;
    QThreadPool::globalInstance()->start([weak, decode, bytes = std::move(bytes)] {
      if (decode.current->load() == 0) return;
      decodeThenShow(decode, bytes, [weak](QImage image) { warmDone(weak, image); });
    });
  };
  if (auto hit = source->memoryHit(fileId, kind)) {
    decodeOnPool(std::move(hit));
    return warming;
  }
  warming->request = source->request(fileId, kind, [weak, decodeOnPool](library::ThumbSource::Picture bytes) {
    if (bytes && !bytes->empty()) return decodeOnPool(std::move(bytes));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [weak] { warmDone(weak, QImage()); }, Qt::QueuedConnection);
  });
  return warming;
}

void ThumbLoader::warmDone(const std::weak_ptr<Warming>& weak, QImage image) {
  auto warming = weak.lock();
  // Given up, or answered already (a source may answer again).
  if (!warming || warming->current->load() == 0) return;
  warming->current->store(0);
  auto& warmings = Warming::all();
  if (auto found = warmings.find(warming->key); found != warmings.end() && found->second.lock() == warming)
    warmings.erase(found);
  warming->request.reset();
  // A clear (a lock, a new source) overtook the decode: its picture is not shown.
  if (warming->decode.epoch != DecodedThumbs::shared().epoch()) image = QImage();
  const auto waiters = std::move(warming->waiters);
  for (const auto& [loader, generation] : waiters) {
    if (!loader || loader->warming_ != warming || loader->generation_ != generation) continue;
    loader->warming_.reset();
    if (image.isNull()) {
      // The loader asks by itself, and shows what that finds.
      loader->load();
    } else {
      loader->decoded(generation, image, false, warming->decode.kind, warming->decode.turns,
                      warming->decode.edit);
    }
    if (loader) loader->updateShimmers();
  }
  const auto finished = std::move(warming->finished);
  for (const auto& then : finished)
    then();
}

void ThumbLoader::afterWarm(const std::vector<std::shared_ptr<void>>& holds, std::function<void()> then) {
  auto pending = std::make_shared<size_t>(0);
  auto last = std::make_shared<std::function<void()>>(std::move(then));
  for (const auto& hold : holds) {
    auto warming = std::static_pointer_cast<Warming>(hold);
    if (!warming || warming->current->load() == 0) continue;
    ++*pending;
    warming->finished.push_back([pending, last] {
      if (--*pending == 0 && *last) (*last)();
    });
  }
  if (*pending == 0 && *last) (*last)();
}

bool ThumbLoader::joinWarming(quint64 generation, ThumbKind kind) {
  auto& warmings = Warming::all();
  auto found = warmings.find(warmingKey(fileId_.toStdString(), variantOf(kind)));
  if (found == warmings.end()) return false;
  auto warming = found->second.lock();
  if (!warming) return false;
  warming->waiters.emplace_back(this, generation);
  warming_ = std::move(warming);
  warmUndrawn_ = true;
  return true;
}

bool ThumbLoader::showWarmed() {
  if (!warming_) return false;
  // Dropped first: showing the picture may start another load.
  auto waiting = std::move(warming_);
  warmUndrawn_ = false;
  if (shownDecoded(generation_, kind_)) {
    updateShimmers();
    return true;
  }
  warming_ = std::move(waiting);
  updateShimmers();
  return false;
}

void ThumbLoader::retry() {
  if (auto source = sourceSlot(); source && !fileId_.isEmpty()) {
    source->drop(fileId_.toStdString(), kind_);
    DecodedThumbs::shared().forget(fileId_.toStdString());
  }
  setState(Loading);
  load();
}

void ThumbLoader::markShown() {
  if (!fileId_.isEmpty()) FadedThumbs::mark(fileId_.toStdString(), kind_);
}

void ThumbLoader::setState(State state) {
  if (state == state_) return;
  state_ = state;
  updateShimmers();
  Q_EMIT stateChanged();
}

void ThumbLoader::updateShimmers() {
  // Nothing is known before the first load.
  const bool waiting = complete_ && state_ == Loading && !(warming_ && warmUndrawn_);
  if (!waiting) {
    lateTimer_.reset();
    late_ = false;
  } else if (!late_ && !lateTimer_) {
    lateTimer_ = timers().start(std::chrono::milliseconds(kShimmerDelayMs), [this] {
      // Kept until the next wait: a timer is not destroyed from inside its own call.
      spentLateTimer_ = std::move(lateTimer_);
      late_ = true;
      updateShimmers();
    });
  }
  const bool shimmers = waiting && late_;
  if (shimmers == shimmers_) return;
  shimmers_ = shimmers;
  Q_EMIT shimmersChanged();
}

}  // namespace ombrel
