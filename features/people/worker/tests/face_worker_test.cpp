/*
 * Runs real FaceWorker objects over a fake engine and checks what their callers see: replies,
 * error names, failed starts and the effects of closing. A worker's replies wait in the OwnerLoop
 * until the test turns it, while answers caused by close() arrive inside that call. The fixture
 * keeps the workers it starts and closes them before it drains the reaper. FakeFinderLog outlives
 * the engine, so a test can still read its counts once the engine is destroyed.
 */
#include "features/people/worker/face_worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/onnx_native/onnx_native.h"
#include "features/people/engine/face_errors.h"
#include "features/people/worker/face_seed_pages.h"
#include "features/people/worker/tests/fake_face_finder.h"

namespace ombrel::people {
namespace {

using testing::FakeFinderLog;
using testing::Gate;

Bytes greyPixels(int width, int height, uint8_t level) {
  return Bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, level);
}

class FaceWorkerTest : public ::testing::Test {
 protected:
  // The order matters: workers are told to stop first, then the reaper is drained, and last the
  // loop runs what they posted meanwhile, while the fixture's members still exist.
  void TearDown() override {
    for (auto& worker : workers_)
      worker->close();
    reaper_->drain();
    loop_.runPending();
  }

  // The two pointers are written when the start is answered, which can happen inside close(), so
  // what they point to must live until then. The model sizes differ, 100 and 50 bytes, so that a
  // swap of the two would show in the log.
  std::shared_ptr<FaceWorker> start(FaceFinderOpener opener, std::optional<std::string>* failure = nullptr,
                                    bool* answered = nullptr) {
    auto worker = FaceWorker::spawn(
        Bytes(100, 1), Bytes(50, 2), 1, std::move(opener), loop_.poster(),
        [failure, answered](std::optional<std::string> f) {
          if (failure) *failure = f;
          if (answered) *answered = true;
        },
        reaper_);
    workers_.push_back(worker);
    return worker;
  }

  std::shared_ptr<FaceWorker> startReady(FaceFinderOpener opener) {
    bool answered = false;
    std::optional<std::string> failure;
    auto worker = start(std::move(opener), &failure, &answered);
    loop_.runUntil([&] { return answered; });
    // The streamed text is evaluated only when the expectation fails, which is just when there is
    // a failure to dereference.
    EXPECT_FALSE(failure) << *failure;
    return worker;
  }

  // Turns a callback request into a returned outcome. T can't be deduced from a lambda, so callers
  // name it. The callback writes to a local, which holds because runUntil returns only once it is
  // set; an answer given synchronously ends the loop before its first wait.
  template <class T>
  FaceOutcome<T> await(const std::function<void(std::function<void(FaceOutcome<T>)>)>& call) {
    std::optional<FaceOutcome<T>> out;
    call([&](FaceOutcome<T> o) { out = std::move(o); });
    loop_.runUntil([&] { return out.has_value(); });
    return *out;
  }

  FaceOutcome<ClusterReply> cluster(FaceWorker& worker, std::vector<std::vector<float>> vectors,
                                    std::vector<double> qualities) {
    return await<ClusterReply>([&](auto done) { worker.cluster(vectors, qualities, done); });
  }
  FaceOutcome<Done> seed(FaceWorker& worker, std::vector<int64_t> ids,
                         std::vector<std::vector<float>> vectors) {
    return await<Done>([&](auto done) { worker.seed(ids, vectors, done); });
  }
  FaceOutcome<InferReply> infer(FaceWorker& worker, Bytes pixels, int width, int height, bool withPrint) {
    return await<InferReply>(
        [&](auto done) { worker.infer(std::move(pixels), width, height, withPrint, done); });
  }

  // Declared first and so destroyed last: the poster handed to the workers keeps a pointer to this
  // loop.
  testing::OwnerLoop loop_;
  std::shared_ptr<ThreadReaper> reaper_ = std::make_shared<ThreadReaper>();
  std::vector<std::shared_ptr<FaceWorker>> workers_;
};

TEST_F(FaceWorkerTest, FindsFacesAndPrintsThePicturesItIsGiven) {
  auto log = std::make_shared<FakeFinderLog>();
  auto worker = startReady(testing::fakeOpener(log));
  EXPECT_EQ(log->lastDetectorBytes, 100u);
  EXPECT_EQ(log->threads, 1);
  // The print must equal nearPrintOf on the same pixels, and the second request shows that no
  // print comes back unless it was asked for.
  auto found = infer(*worker, greyPixels(40, 30, 51), 40, 30, true);
  ASSERT_TRUE(found.ok()) << found.error;
  ASSERT_EQ(found.value->faces.size(), 1u);
  EXPECT_DOUBLE_EQ(found.value->faces[0].quality, 0.2);
  ASSERT_TRUE(found.value->print);
  EXPECT_EQ(*found.value->print, duplicates::nearPrintOf(greyPixels(40, 30, 51), 40, 30));
  auto plain = infer(*worker, greyPixels(4, 3, 0), 4, 3, false);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value->print);
  EXPECT_EQ(log->pictures, 2);
}

TEST_F(FaceWorkerTest, BadRequestsFailAloneWithTheirErrorName) {
  auto log = std::make_shared<FakeFinderLog>();
  auto worker = startReady(testing::fakeOpener(log));
  struct Case {
    Bytes pixels;
    int width, height;
  };
  // The first picture holds 64 bytes where 4 x 3 needs 48. The last has a product of 4 pixels that
  // fits its 16 bytes exactly, so a check of the product alone would let the negative sides
  // through.
  Case cases[] = {{greyPixels(4, 4, 1), 4, 3}, {{}, 0, 0}, {greyPixels(2, 2, 1), -2, -2}};
  for (auto& c : cases) {
    auto out = infer(*worker, std::move(c.pixels), c.width, c.height, true);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.error, "ArgumentError");
  }
  EXPECT_EQ(log->pictures, 0);  // refused before the engine saw them
  // Seeded with 4 values, asked to place 5: an error reply, nothing stored, the next request answered.
  ASSERT_TRUE(seed(*worker, {1}, {{1, 0, 0, 0}}).ok());
  auto wrong = cluster(*worker, {{1, 0, 0, 0, 0}}, {0.9});
  EXPECT_EQ(wrong.error, "ArgumentError");
  // One vector with two qualities: the lists must be equally long.
  auto unequal = cluster(*worker, {{1, 0, 0, 0}}, {0.9, 0.8});
  EXPECT_EQ(unequal.error, "ArgumentError");
  auto placed = cluster(*worker, {{1, 0, 0, 0}}, {0.9});
  ASSERT_TRUE(placed.ok()) << placed.error;
  EXPECT_EQ(*placed.value, (ClusterReply{1}));
  EXPECT_EQ(infer(*worker, greyPixels(2, 2, 255), 2, 2, false).value->faces[0].quality, 1.0);
}

TEST_F(FaceWorkerTest, SeedResetAndPlacing) {
  auto worker = startReady(testing::fakeOpener(std::make_shared<FakeFinderLog>()));
  ASSERT_TRUE(seed(*worker, {3, -12}, {{1, 0, 0, 0}, {0, 1, 0, 0}}).ok());
  // The first vector is like neither seed and gets a new id, 13, one past the largest seeded id
  // with its sign ignored (12). The second equals the seed of -12 and joins it.
  EXPECT_EQ(*cluster(*worker, {{0, 0, 1, 0}, {0, 1, 0, 0}}, {0.9, 0.9}).value, (ClusterReply{13, -12}));
  ASSERT_TRUE(await<Done>([&](auto done) { worker->reset(done); }).ok());
  // After the reset the same vector starts the numbering again at 1.
  EXPECT_EQ(*cluster(*worker, {{0, 0, 1, 0}}, {0.9}).value, (ClusterReply{1}));
}

TEST_F(FaceWorkerTest, BrokenModelsFailTheStartAndItsWaitingCallers) {
  struct Case {
    std::function<void()> fail;
    std::string text;
  };
  // The start's failure text carries the exception's type name, with any other std exception
  // reported as "Exception". A missing runtime library instead gets its own sentence, followed by
  // the loader's message.
  const Case cases[] = {
      {[] { throw OnnxRuntimeError(2, "Protobuf parsing failed"); },
       "face models did not load: OnnxRuntimeError"},
      {[] { throw FaceOutputError("x"); }, "face models did not load: FaceOutputError"},
      {[] { throw OnnxRuntimeUnavailable("libonnxruntime.so.1.21.0: cannot open shared object file"); },
       "the ONNX Runtime library is not in this build, a full rebuild adds it: libonnxruntime.so.1.21.0: "
       "cannot "
       "open shared object file"},
      {[] { throw std::runtime_error("x"); }, "face models did not load: Exception"},
  };
  for (const auto& c : cases) {
    bool answered = false;
    std::optional<std::string> failure;
    auto worker = start(
        [&](Bytes, Bytes, int) -> std::unique_ptr<FaceFinder> {
          // The opener borrows the case by reference, which holds because the loop below runs
          // until the start is answered.
          c.fail();
          return nullptr;
        },
        &failure, &answered);
    std::optional<FaceOutcome<Done>> early;
    // Sent before the loop has turned, so the worker has not yet learned of the failure and the
    // request waits; the failed start must then answer it too.
    worker->reset([&](FaceOutcome<Done> o) { early = o; });
    loop_.runUntil([&] { return answered; });
    EXPECT_EQ(failure, c.text);
    EXPECT_TRUE(worker->closed());
    ASSERT_TRUE(early);
    EXPECT_EQ(early->error, kFaceWorkerStopped);
  }
}

TEST_F(FaceWorkerTest, RequestsAfterCloseFailAtOnceWithoutReachingTheWorker) {
  auto log = std::make_shared<FakeFinderLog>();
  auto worker = startReady(testing::fakeOpener(log));
  worker->close();
  const int64_t idAfterClose = worker->nextId();
  std::optional<FaceOutcome<InferReply>> out;
  worker->infer(greyPixels(2, 2, 0), 2, 2, false, [&](FaceOutcome<InferReply> o) { out = o; });
  ASSERT_TRUE(out);  // answered synchronously
  EXPECT_EQ(out->error, kFaceWorkerStopped);
  worker->close();
  EXPECT_EQ(worker->nextId(), idAfterClose);  // the second close sends nothing
  // Counts are read only after the drain, since the engine is let go on the way to the worker's
  // end.
  reaper_->drain();
  EXPECT_EQ(log->pictures, 0);
  EXPECT_EQ(log->destroyed, 1);
}

TEST_F(FaceWorkerTest, ClosingEndsTheRunInFlightAndDropsItsLateReply) {
  auto log = std::make_shared<FakeFinderLog>();
  auto gate = std::make_shared<Gate>();
  // The gate holds the first picture, so neither request can be answered normally before the
  // close.
  auto worker = startReady(testing::fakeOpener(log, gate));
  int answers = 0;
  std::string error;
  worker->infer(greyPixels(2, 2, 0), 2, 2, false, [&](FaceOutcome<InferReply> o) {
    ++answers;
    error = o.error;
  });
  worker->reset([&](FaceOutcome<Done> o) {
    ++answers;
    error = o.error;
  });
  // Ids count up from 0, so two requests leave the next one at 2.
  EXPECT_EQ(worker->nextId(), 2);
  // The close may come before or after the run starts; either way no caller waits for it.
  worker->close();
  EXPECT_EQ(worker->nextId(), 3);  // the close took an id too
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(error, kFaceWorkerStopped);
  EXPECT_EQ(worker->pending(), 0u);
  // Frees a run that may still be waiting at the gate, so that the drain can finish.
  gate->open();
  reaper_->drain();
  loop_.runPending();  // the failed run's reply, if any, meets no caller
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(log->destroyed, 1);
}

TEST_F(FaceWorkerTest, ClosingBeforeReadyFailsTheStarterAtOnceAndEndsAfterTheLoad) {
  auto log = std::make_shared<FakeFinderLog>();
  auto openGate = std::make_shared<Gate>();
  bool answered = false;
  std::optional<std::string> failure;
  // With the opener held at its gate the worker can't become ready before the close below.
  auto worker = start(testing::fakeOpener(log, nullptr, openGate), &failure, &answered);
  std::optional<FaceOutcome<ClusterReply>> waiting;
  worker->cluster({{1, 0}}, {0.9}, [&](FaceOutcome<ClusterReply> o) { waiting = o; });
  worker->close();
  EXPECT_TRUE(answered);
  EXPECT_EQ(failure, kFaceWorkerStopped);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->error, kFaceWorkerStopped);
  // The answers above came while the load was still blocked. The gate has to open before the
  // drain, which would otherwise wait for a thread stuck in the opener.
  openGate->open();
  reaper_->drain();
  loop_.runPending();
  EXPECT_EQ(log->destroyed, 1);  // the engine it made was let go without serving
  EXPECT_FALSE(worker->ready());
}

TEST_F(FaceWorkerTest, RepliesMatchTheirCallersById) {
  auto worker = startReady(testing::fakeOpener(std::make_shared<FakeFinderLog>()));
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i)
    worker->infer(greyPixels(1, 1, static_cast<uint8_t>(i * 50)), 1, 1, false,
                  [&order, i](FaceOutcome<InferReply> o) {
                    // Turns the quality back into the level that was sent; adding 0.5 keeps a
                    // product such as 49.999 from being cut to 49. Each entry pairs the caller's
                    // number with its own picture, so a swapped reply would show.
                    order.push_back(std::to_string(i) + ":" +
                                    std::to_string(static_cast<int>(o.value->faces[0].quality * 255 + 0.5)));
                  });
  loop_.runUntil([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<std::string>{"0:0", "1:50", "2:100", "3:150", "4:200"}));
}

TEST_F(FaceWorkerTest, ClusteredFacesAreSeededPageByPage) {
  auto worker = startReady(testing::fakeOpener(std::make_shared<FakeFinderLog>()));
  // 4,500 clustered faces in a store of ids "f00000".."f04499", cluster i % 7 + 1.
  std::vector<ClusteredFace> stored;
  for (int i = 0; i < 4500; ++i) {
    char id[16];
    // Zero padding makes text order equal number order, which the reader's comparison with `after`
    // depends on.
    std::snprintf(id, sizeof id, "f%05d", i);
    float v[4] = {1, 0, 0, static_cast<float>(i)};
    Bytes bytes(16);
    std::memcpy(bytes.data(), v, 16);
    stored.push_back({i % 7 + 1, id, bytes});
  }
  std::vector<size_t> pages;
  // Stands in for the store: the first `limit` faces past `after`, answered at once. It relies on
  // `stored` being in id order.
  ClusteredFacePage read = [&](std::optional<std::string> after, int limit, auto done) {
    std::vector<ClusteredFace> page;
    for (const auto& face : stored)
      if ((!after || face.id > *after) && static_cast<int>(page.size()) < limit) page.push_back(face);
    pages.push_back(page.size());
    done({page, {}});
  };
  bool finished = false;
  std::optional<std::string> failure;
  seedByPages(
      worker, read, [] { return false; },
      [&](std::optional<std::string> f) {
        failure = f;
        finished = true;
      });
  loop_.runUntil([&] { return finished; });
  EXPECT_FALSE(failure);
  // Reading goes on past the short page of 500 until an empty page ends it; the empty one sends no
  // seed request, hence three ids below.
  EXPECT_EQ(pages, (std::vector<size_t>{2000, 2000, 500, 0}));
  EXPECT_EQ(worker->nextId(), 3);  // three seed requests
  // The clusterer holds all of them: a new face of cluster 8's id shows the next id went past 7.
  EXPECT_EQ(*cluster(*worker, {{0, 1, 0, 0}}, {0.9}).value, (ClusterReply{8}));
}

// The values are exact in binary, so they can be compared with ==. Thirteen bytes hold three
// floats and one byte left over.
TEST(FaceVectorBytes, ReadAsFloatsInStoredOrder) {
  float values[3] = {1.5f, -2.0f, 0.25f};
  Bytes bytes(12);
  std::memcpy(bytes.data(), values, 12);
  bytes.push_back(9);  // a partial value is dropped
  EXPECT_EQ(floatsOfVectorBytes(bytes), (std::vector<float>{1.5f, -2.0f, 0.25f}));
}

}  // namespace
}  // namespace ombrel::people
