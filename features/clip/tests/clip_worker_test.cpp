/*
 * Checks the clip worker, which runs a model engine away from the event loop and answers requests
 * as tasks: starting, answering, refusing, lending pictures, closing and dying. watch() starts a
 * task and records its value or error, and finish() also spins the event loop until it is done, so
 * tests compare plain values and texts. Most tests put StandIn in the engine's place, whose
 * answers show what reached it; a few load the real engine from fixture files. A worker's work in
 * the blocking pool has to end before the fixture goes, as its hooks point back into it.
 */
#include "features/clip/worker/clip_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/async/worker.h"
#include "core/onnx_native/onnx_native.h"
#include "features/clip/engine/clip_engine.h"
#include "features/clip/tests/clip_fixture_files.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using clip_testing::fixturePath;
using clip_testing::fixtureText;
using clip_testing::solidPicture;
using ombrel::testing::spinUntil;

// A task run to its end on the event loop: its value, or the text of what it threw.
template <class T>
struct Watched {
  // A task without a result gets a bool here, set to true on success, so both kinds are checked
  // the same way. It stays empty after a failure.
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::string error;
  bool done = false;
  // Keeps the task, and with it the coroutine's frame, for as long as the record lives.
  std::optional<QCoro::Task<>> runner;
};

// Starts the task and returns at once, so several requests can be under way together. The caller
// has to keep the record until `done` is set, since the runner writes into it.
template <class T>
std::shared_ptr<Watched<T>> watch(QCoro::Task<T> task) {
  auto watched = std::make_shared<Watched<T>>();
  // The runner holds the plain pointer: its own frame is held by the watched record.
  watched->runner.emplace([](QCoro::Task<T> inner, Watched<T>* into) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(inner);
        into->value = true;
      } else {
        into->value = co_await std::move(inner);
      }
    } catch (const ClipModelMissing& missing) {
      // Adds which half is missing: a text request without its model reads "ClipModelMissing:
      // ClipPart.text".
      into->error = std::string("ClipModelMissing: ") + clipPartText(missing.part());
    } catch (const std::exception& failure) {
      into->error = failure.what();
    }
    // Set last, after the value or the error, so whoever sees `done` finds the result complete.
    into->done = true;
  }(std::move(task), watched.get()));
  return watched;
}

// Returns the record even if the wait ran out; the value is then empty, and the caller's own check
// fails too.
template <class T>
auto finish(QCoro::Task<T> task) {
  auto watched = watch(std::move(task));
  EXPECT_TRUE(spinUntil([&] { return watched->done; }));
  return watched;
}

// The text half comes with its tokenizer, and a half that is left out stays unset in the start
// record, so the worker does not offer it.
ClipWorkerStart realStart(bool text, bool vision, const std::string& visionFile = "clip_vision.onnx") {
  ClipWorkerStart start;
  if (text) {
    start.textModel = fixturePath("clip_text.onnx");
    start.tokenizer = fixturePath("tokenizer.json");
  }
  if (vision) start.visionModel = fixturePath(visionFile);
  return start;
}

// Answers texts by their length and pictures by their size; "block" waits until terminated.
struct StandIn final : ClipInference {
  // Guards `terminated`, which is written by whoever stops the worker while the engine's thread
  // may be waiting on it.
  std::mutex mutex;
  std::condition_variable wake;
  bool terminated = false;
  std::vector<float> embedText(const std::string& text) override {
    if (text == "missing") throw ClipModelMissing(ClipPart::text);
    if (text == "block") {
      std::unique_lock lock(mutex);
      // The condition is checked before sleeping as well, so a terminate() that came first is not
      // missed.
      wake.wait(lock, [&] { return terminated; });
      throw std::runtime_error("terminated");
    }
    return {static_cast<float>(text.size())};
  }
  std::vector<float> embedImage(std::span<const uint8_t> rgba, int width, int height) override {
    // The byte count is part of the answer, so a test sees whether surplus bytes were passed on: 3
    // by 2 with 30 bytes gives {3, 2, 30}.
    return {static_cast<float>(width), static_cast<float>(height), static_cast<float>(rgba.size())};
  }
  void terminate() override {
    std::lock_guard lock(mutex);
    terminated = true;
    wake.notify_all();
  }
};

struct ClipWorkerTest : ::testing::Test {
  ombrel::testing::FakeUiTimers timers;
  // Requests that reached the worker, indexed by the number of their kind. Atomic, because the
  // hook may count on another thread than the one the test reads from.
  std::atomic<int> seen[3] = {0, 0, 0};
  // Decides whether the worker goes on with a request; false makes it end there. Unset means that
  // it goes on.
  std::function<bool(ClipRequestKind)> fault;

  std::shared_ptr<ClipWorker> spawnStandIn(bool text = true, bool vision = true) {
    ClipWorkerStart start;
    // The names are never opened, as the factory below ignores them. Setting them tells the worker
    // which halves it has.
    if (text) start.textModel = "text.onnx";
    if (vision) start.visionModel = "vision.onnx";
    ClipWorkerHooks hooks{[this](ClipRequestKind kind) {
      ++seen[static_cast<int>(kind)];
      return fault ? fault(kind) : true;
    }};
    auto spawned = finish(ClipWorker::spawnWith(
        start,
        [](const ClipWorkerStart&, const std::optional<std::string>&) { return std::make_unique<StandIn>(); },
        timers, hooks));
    EXPECT_EQ(spawned->error, "");
    return spawned->value.value_or(nullptr);
  }
  // The hook captures `this`, so the pool has to be empty before `seen` and `fault` are destroyed.
  ~ClipWorkerTest() override { EXPECT_TRUE(blockingPool().waitForDone(60'000)); }
};

TEST_F(ClipWorkerTest, TheRealEngineAnswersEachRequestByItsId) {
  auto spawned = finish(ClipWorker::spawn(realStart(true, true), timers));
  ASSERT_EQ(spawned->error, "");
  std::shared_ptr<ClipWorker> worker = *spawned->value;
  EXPECT_EQ(worker->parts(), (ClipParts{ClipPart::vision, ClipPart::text}));
  // The three requests are pending together, and the pictures differ in shape and colour, so an
  // answer given to the wrong request would show.
  auto red = watch(worker->embedImage(solidPicture(40, 30, 255, 0, 0), 40, 30));
  auto blue = watch(worker->embedImage(solidPicture(30, 40, 0, 0, 255), 30, 40));
  auto text = watch(worker->embedText("red"));
  ASSERT_TRUE(spinUntil([&] { return red->done && blue->done && text->done; }));

  // The same engine called directly gives the expected vectors, so no numbers have to be written
  // down here.
  auto inline_ = ClipEngine::open(fixturePath("clip_text.onnx"), 2, fixtureText("tokenizer.json"),
                                  fixturePath("clip_vision.onnx"));
  EXPECT_EQ(red->value, inline_->embedImage(solidPicture(40, 30, 255, 0, 0), 40, 30));
  EXPECT_EQ(blue->value, inline_->embedImage(solidPicture(30, 40, 0, 0, 255), 30, 40));
  EXPECT_EQ(text->value, inline_->embedText("red"));
  EXPECT_TRUE(finish(worker->close())->value);
  EXPECT_TRUE(worker->exited().isFinished());
}

TEST_F(ClipWorkerTest, AModelTheRuntimeRefusesFailsTheStartWithItsTypeName) {
  auto spawned = finish(ClipWorker::spawn(realStart(false, true, "clip_vision_truncated.onnx"), timers));
  // The message carries the type name of the error and none of its own text.
  EXPECT_EQ(spawned->error, "clip model did not load: OnnxRuntimeError");
  auto noTokenizer = realStart(true, false);
  noTokenizer.tokenizer = fixturePath("no_such_tokenizer.json");
  EXPECT_EQ(finish(ClipWorker::spawn(noTokenizer, timers))->error,
            "clip model did not load: filesystem_error");
  auto badTokenizer = realStart(true, false);
  // A model file in the tokenizer's place exists but cannot be used, and it fails with the same
  // type name as the missing file above.
  badTokenizer.tokenizer = fixturePath("clip_vision.onnx");
  EXPECT_EQ(finish(ClipWorker::spawn(badTokenizer, timers))->error,
            "clip model did not load: filesystem_error");
}

TEST_F(ClipWorkerTest, AMissingRuntimeLibraryIsToldApartFromABrokenModel) {
  auto spawned = finish(ClipWorker::spawnWith(
      realStart(false, true),
      [](const ClipWorkerStart&, const std::optional<std::string>&) -> std::unique_ptr<ClipInference> {
        // Thrown by hand, so the test does not depend on whether the library is installed. Unlike
        // other start errors, this one keeps its own text in the message.
        throw OnnxRuntimeUnavailable("libonnxruntime.so.1.21.0: cannot open shared object file");
      },
      timers));
  EXPECT_EQ(
      spawned->error,
      "the ONNX Runtime library is not in this build, a full rebuild adds it: libonnxruntime.so.1.21.0: "
      "cannot open shared object file");
  // Another invalid argument is a model that did not load.
  auto invalid = finish(ClipWorker::spawnWith(
      realStart(false, true),
      [](const ClipWorkerStart&, const std::optional<std::string>&) -> std::unique_ptr<ClipInference> {
        throw std::invalid_argument("the text model needs its tokenizer");
      },
      timers));
  EXPECT_EQ(invalid->error, "clip model did not load: invalid_argument");
}

TEST_F(ClipWorkerTest, RequestsItCannotServeAreRefusedWithoutSendingThem) {
  auto worker = spawnStandIn(false, true);
  EXPECT_EQ(finish(worker->embedText("red"))->error, "ClipModelMissing: ClipPart.text");
  // 3 * 2 * 4 is 24 bytes, and one byte less is refused. Surplus bytes are accepted, but a width
  // of 0 is refused although 4 bytes are more than enough for it.
  EXPECT_EQ(finish(worker->embedImage(std::vector<uint8_t>(3 * 2 * 4 - 1), 3, 2))->error,
            "not an RGBA image of that size");
  EXPECT_EQ(finish(worker->embedImage(std::vector<uint8_t>(4), 0, 1))->error,
            "not an RGBA image of that size");
  // The refusals above were made before anything was sent: the hook has seen no picture.
  EXPECT_EQ(seen[static_cast<int>(ClipRequestKind::image)], 0);
  // Exactly enough bytes, and more than enough: both go.
  EXPECT_EQ(finish(worker->embedImage(std::vector<uint8_t>(3 * 2 * 4), 3, 2))->value,
            (std::vector<float>{3, 2, 24}));
  EXPECT_EQ(finish(worker->embedImage(std::vector<uint8_t>(30), 3, 2))->value,
            (std::vector<float>{3, 2, 30}));
  finish(worker->close());
}

TEST_F(ClipWorkerTest, ALentPictureComesBackWithItsVectorInTheSameMemory) {
  auto worker = spawnStandIn(false, true);
  for (int turn = 0; turn < 2; ++turn) {
    std::vector<uint8_t> picture(3 * 2 * 4 + turn, 7);
    // Moving a vector hands over its buffer, so the address noted here has to come back if no step
    // on the way copied the picture.
    const uint8_t* memory = picture.data();
    auto lent = finish(worker->embedImageLent(std::move(picture), 3, 2));
    ASSERT_TRUE(lent->value) << lent->error;
    // The second turn has 25 bytes for a picture that needs 24, and the extra byte comes back as
    // well.
    EXPECT_EQ(lent->value->vector, (std::vector<float>{3, 2, float(24 + turn)}));
    EXPECT_EQ(lent->value->rgba.data(), memory);
    EXPECT_EQ(lent->value->rgba.size(), size_t(24 + turn));
  }
  // Refused before it is sent, as embedImage is.
  EXPECT_EQ(finish(worker->embedImageLent(std::vector<uint8_t>(4), 3, 2))->error,
            "not an RGBA image of that size");
  finish(worker->close());
  // This picture has a valid size, 1 * 1 * 4 bytes, so the refusal is due to the closed worker.
  EXPECT_EQ(finish(worker->embedImageLent(std::vector<uint8_t>(4), 1, 1))->error, "clip worker stopped");
}

TEST_F(ClipWorkerTest, AnEngineErrorComesBackByItsTypeNameAndTheWorkerGoesOn) {
  auto worker = spawnStandIn();
  EXPECT_EQ(finish(worker->embedText("missing"))->error, "ClipModelMissing");
  // The error belonged to its own request; the next one is answered with its length, 4.
  EXPECT_EQ(finish(worker->embedText("four"))->value, (std::vector<float>{4}));
  finish(worker->close());
}

TEST_F(ClipWorkerTest, CloseIsSentOnceAndLaterRequestsFailAtOnce) {
  auto worker = spawnStandIn();
  // Both calls are made before the event loop runs again, so the second finds the first close
  // still under way. Both finish, yet one close request is sent.
  auto first = watch(worker->close());
  auto second = watch(worker->close());
  ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
  EXPECT_TRUE(first->value && second->value);
  EXPECT_EQ(seen[static_cast<int>(ClipRequestKind::close)], 1);
  EXPECT_EQ(finish(worker->embedText("red"))->error, "clip worker stopped");
  EXPECT_EQ(finish(worker->embedImage(std::vector<uint8_t>(4), 1, 1))->error, "clip worker stopped");
}

TEST_F(ClipWorkerTest, AWorkerThatDoesNotEndIsStoppedThirtySecondsAfterClose) {
  auto worker = spawnStandIn();
  auto stuck = watch(worker->embedText("block"));
  auto queued = watch(worker->embedText("queued"));
  // The engine has to be stuck in "block" before the close; closing earlier could end the worker
  // without the wait this test is about.
  ASSERT_TRUE(spinUntil([&] { return seen[static_cast<int>(ClipRequestKind::text)] == 1; }));
  auto closing = watch(worker->close());
  // One millisecond short of the limit. The round of events after it would let an early end show;
  // the last millisecond then makes 30,000.
  timers.advance(std::chrono::milliseconds(29'999));
  QCoreApplication::processEvents();
  EXPECT_FALSE(closing->done);
  EXPECT_FALSE(stuck->done);
  timers.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(spinUntil([&] { return closing->done; }));
  EXPECT_EQ(stuck->error, "clip worker stopped");
  EXPECT_EQ(queued->error, "clip worker stopped");
  EXPECT_TRUE(worker->exited().isFinished());
  // "queued" failed without reaching the engine, as it was still behind the stuck request.
  EXPECT_EQ(seen[static_cast<int>(ClipRequestKind::text)], 1);
}

TEST_F(ClipWorkerTest, AWorkerEndingOnItsOwnFailsWhatWasStillPending) {
  fault = [](ClipRequestKind kind) { return kind != ClipRequestKind::image; };
  auto worker = spawnStandIn();
  // Requests are taken in the order they were sent: "one" is answered with its length, 3, the
  // picture ends the worker, and "three" fails with it though nothing was wrong with it.
  auto answered = watch(worker->embedText("one"));
  auto ending = watch(worker->embedImage(std::vector<uint8_t>(4), 1, 1));
  auto after = watch(worker->embedText("three"));
  ASSERT_TRUE(spinUntil([&] { return answered->done && ending->done && after->done; }));
  EXPECT_EQ(answered->value, (std::vector<float>{3}));
  EXPECT_EQ(ending->error, "clip worker stopped");
  EXPECT_EQ(after->error, "clip worker stopped");
  ASSERT_TRUE(spinUntil([&] { return worker->exited().isFinished(); }));
  EXPECT_EQ(finish(worker->embedText("later"))->error, "clip worker stopped");
  // Closing a worker that has already ended succeeds and does not wait for the time limit.
  EXPECT_TRUE(finish(worker->close())->value);
}

}  // namespace
}  // namespace ombrel
