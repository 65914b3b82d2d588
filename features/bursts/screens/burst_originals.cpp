/*
 * Fetches originals and decodes them on a worker, with their paths and pictures kept in a state
 * shared with the running coroutines. A request takes a hold and starts load, which records first
 * the file and then the picture, with a changed signal after each while the object lives. dispose
 * marks the state as closed, cancels or releases by how far each load came, and then gives back
 * the holds.
 */
#include "features/bursts/screens/burst_originals.h"

#include <QPointer>

#include <utility>

#include "core/async/worker.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/thumbnailer.h"
#include "features/library/fetcher/original_release.h"

namespace ombrel::bursts {

namespace {

// The pixels handed over as they are: an original's tens of megabytes are not copied.
QImage pictureOfRaster(media::RasterImage raster) {
  if (!raster.isValid()) return {};
  const QImage::Format format = raster.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  // The image borrows these bytes, and its cleanup function deletes them when the last copy
  // sharing them goes.
  auto* pixels = new Bytes(std::move(raster.pixels));
  // The row length is passed because the rows are packed: five RGB pixels take 15 bytes, not the
  // 16 QImage would assume.
  QImage image(
      pixels->data(), raster.width, raster.height,
      static_cast<qsizetype>(raster.width) * static_cast<qsizetype>(raster.channels), format,
      [](void* owned) { delete static_cast<Bytes*>(owned); }, pixels);
  // A null image does not run the cleanup function, so the bytes are freed here.
  if (image.isNull()) delete pixels;
  return image;
}

// Upright and within `limit` on the long edge; null when the file does not decode.
QImage decodeOriginal(const std::filesystem::path& path, int limit) {
  int orientation = 1;
  try {
    orientation = media::readExifOrientation(path);
  } catch (const std::exception&) {
    // Unreadable metadata leaves the pixels as stored.
  }
  auto raster = media::decodeToFit(path, limit, orientation);
  return raster ? pictureOfRaster(std::move(*raster)) : QImage();
}

QCoro::Task<> cancelQuietly(std::shared_ptr<MediaFetcher> fetcher, std::string id) {
  try {
    co_await fetcher->cancelOriginal(std::move(id));
  } catch (...) {
    // Its outcome does not matter to a closed screen.
  }
}

}  // namespace

BurstOriginals::BurstOriginals(std::shared_ptr<MediaFetcher> fetcher, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->fetcher = std::move(fetcher);
}

BurstOriginals::~BurstOriginals() {
  dispose();
}

void BurstOriginals::request(const std::string& id, int limit, viewer::PictureLook look) {
  // An id stays in the set even after a failure, so it is not fetched again, and a later call with
  // another limit or look changes nothing.
  if (state_->disposed || !state_->fetcher || state_->requested.count(id)) return;
  state_->requested.insert(id);
  state_->fetcher->holdOriginal(id);
  auto task = load(state_, QPointer<BurstOriginals>(this), id, limit, std::move(look));
  Q_UNUSED(task);
  Q_EMIT changed();
}

// Takes its arguments by value, because the coroutine can outlive both the caller and the object.
// The shared state stays valid throughout; self is used for signals only.
QCoro::Task<> BurstOriginals::load(std::shared_ptr<State> state, QPointer<BurstOriginals> self,
                                   std::string id, int limit, viewer::PictureLook look) {
  std::optional<std::filesystem::path> file;
  try {
    file = co_await state->fetcher->original(id);
  } catch (...) {
    file.reset();
  }
  if (state->disposed) {
    // The screen closed while the file was opened: its use is given back here, as dispose could not.
    if (file) library::releaseOpenedFileOffUi(state->fetcher, id);
    co_return;
  }
  // A failed fetch is stored as an empty entry, which failed() and isLoading() tell apart from no
  // entry yet.
  state->loaded[id] = file;
  if (self) Q_EMIT self->changed();
  if (!file) co_return;
  QImage picture;
  try {
    picture = co_await onWorker([path = *file, limit, look = std::move(look)] {
      return viewer::framedPicture(decodeOriginal(path, limit), look);
    });
  } catch (...) {
    picture = QImage();
  }
  if (state->disposed) co_return;
  // A picture that did not decode is stored too, as a null image. That ends isLoading(), while
  // failed() stays false because the file did arrive.
  state->pictures[id] = std::move(picture);
  if (self) Q_EMIT self->changed();
}

bool BurstOriginals::isLoading(const std::string& id) const {
  if (!state_->requested.count(id)) return false;
  auto it = state_->loaded.find(id);
  if (it == state_->loaded.end()) return true;
  return it->second && !state_->pictures.count(id);
}

QImage BurstOriginals::pictureOf(const std::string& id) const {
  auto it = state_->pictures.find(id);
  return it == state_->pictures.end() ? QImage() : it->second;
}

std::optional<std::filesystem::path> BurstOriginals::fileOf(const std::string& id) const {
  auto it = state_->loaded.find(id);
  return it == state_->loaded.end() ? std::nullopt : it->second;
}

bool BurstOriginals::failed(const std::string& id) const {
  auto it = state_->loaded.find(id);
  return it != state_->loaded.end() && !it->second;
}

bool BurstOriginals::requested(const std::string& id) const {
  return state_->requested.count(id) > 0;
}

void BurstOriginals::dispose() {
  if (state_->disposed) return;
  // Set before the cancelling, so that a load resuming from now on gives its file back itself and
  // writes nothing more.
  state_->disposed = true;
  const auto& fetcher = state_->fetcher;
  for (const auto& id : state_->requested) {
    auto it = state_->loaded.find(id);
    if (it == state_->loaded.end()) {
      auto cancel = cancelQuietly(fetcher, id);
      Q_UNUSED(cancel);
    } else if (it->second) {
      library::releaseOpenedFileOffUi(fetcher, id);
    }
  }
  // Each request took one hold, whether or not its file was ever opened, so this runs for all of
  // them and comes on top of the release of opened files.
  for (const auto& id : state_->requested)
    library::releaseOriginalOffUi(fetcher, id);
}

}  // namespace ombrel::bursts
