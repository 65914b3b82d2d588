#include "features/edit/tone/enhance_inputs.h"

#include <exception>

#include "core/async/image_pool.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/edit/pictures/preview_decode.h"
#include "features/library/originals/original_cache.h"

namespace ombrel::edit {

namespace {

const ScopedLog& inputsLog() {
  static const ScopedLog log("edit");
  return log;
}

// Detail decodes of the whole process, one after another.
InTurn& detailDecodes() {
  static InTurn turns;
  return turns;
}

}  // namespace

std::vector<media::FaceBox> faceBoxesOfRows(const std::vector<sync::db::FaceRow>& rows) {
  // The stored edit's rule for boxes, so what Enhance gets from the index is what it would read back.
  Json boxes = Json::array();
  for (const auto& row : rows)
    boxes.push_back(Json::array({row.x(), row.y(), row.w(), row.h()}));
  return media::PhotoTone::limitFaces(media::PhotoTone::facesFromJson(boxes));
}

QCoro::Task<std::vector<media::FaceBox>> enhanceFaceBoxes(std::shared_ptr<sync::db::LibraryDb> db,
                                                          std::string fileId) {
  if (!db) co_return std::vector<media::FaceBox>{};
  try {
    auto rows = co_await onWorker([db, fileId] { return sync::db::faceRowsOfFile(*db, fileId); });
    co_return faceBoxesOfRows(rows);
  } catch (...) {
    inputsLog().d("no faces for enhance: " + LogError::of(std::current_exception()).typeName);
  }
  co_return std::vector<media::FaceBox>{};
}

QCoro::Task<std::optional<Picture>> detailCropOf(std::shared_ptr<library::OriginalCache> cache,
                                                 std::string fileId) {
  if (!cache) co_return std::nullopt;
  // Held for the whole read, so the cache does not trim the file away under the decoder.
  cache->hold(fileId);
  std::optional<Picture> crop;
  try {
    crop = co_await detailDecodes().run("detail crop", [cache, fileId]() -> std::optional<Picture> {
      const auto file = cache->fileFor(fileId);
      if (!file) return std::nullopt;
      return decodeCenterCrop(*file);
    });
  } catch (...) {
    inputsLog().d("no detail from the original: " + LogError::of(std::current_exception()).typeName);
    crop.reset();
  }
  cache->release(fileId);
  co_return crop;
}

}  // namespace ombrel::edit
