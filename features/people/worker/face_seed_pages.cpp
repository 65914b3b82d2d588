/*
 * Fills a worker's clusterer from stored faces through a chain of callbacks instead of a loop. A
 * page is read, sent to the worker, and only its answer starts the next read, so at most one page
 * of vectors is on its way. The run has no other owner: each pending callback holds it.
 */
#include "features/people/worker/face_seed_pages.h"

#include <cstring>
#include <memory>

namespace ombrel::people {

namespace {

struct SeedRun : std::enable_shared_from_this<SeedRun> {
  std::shared_ptr<FaceWorker> worker;
  ClusteredFacePage readPage;
  std::function<bool()> stopped;
  std::function<void(std::optional<std::string>)> done;

  void next(std::optional<std::string> after) {
    // Being stopped ends the run like a normal finish, without a failure. An empty function means
    // it is never stopped.
    if (stopped && stopped()) return done(std::nullopt);
    auto self = shared_from_this();
    readPage(std::move(after), kSeedPageFaces, [self](FaceOutcome<std::vector<ClusteredFace>> page) {
      if (!page.ok()) return self->done(page.error);
      if (page.value->empty()) return self->done(std::nullopt);
      std::vector<int64_t> ids;
      std::vector<std::vector<float>> vectors;
      for (const auto& face : *page.value) {
        ids.push_back(face.clusterId);
        vectors.push_back(floatsOfVectorBytes(face.vec));
      }
      // The next page starts after this id, so pages must come in ascending order or faces would
      // be missed.
      std::string last = page.value->back().id;
      self->worker->seed(std::move(ids), std::move(vectors), [self, last](FaceOutcome<Done> seeded) {
        if (!seeded.ok()) return self->done(seeded.error);
        self->next(last);
      });
    });
  }
};

}  // namespace

void seedByPages(const std::shared_ptr<FaceWorker>& worker, ClusteredFacePage readPage,
                 std::function<bool()> stopped, std::function<void(std::optional<std::string>)> done) {
  auto run = std::make_shared<SeedRun>();
  run->worker = worker;
  run->readPage = std::move(readPage);
  run->stopped = std::move(stopped);
  run->done = std::move(done);
  run->next(std::nullopt);
}

std::vector<float> floatsOfVectorBytes(ByteView bytes) {
  // Whole division drops the rest: 10 bytes give 2 floats.
  std::vector<float> out(bytes.size() / 4);
  // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

}  // namespace ombrel::people
