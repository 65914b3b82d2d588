/*
 * Runs the face engine end to end on small fixture models and drawn pictures, from opening the
 * sessions to the worker that serves them. withSquare draws a square that the fixture detector
 * reports as a face, and expectedEmbedding recomputes the embedding from the geometry functions
 * alone, so engine and geometry check each other. Further fixtures give NaN, short, missing or
 * empty outputs to show which faults drop a face, which throw on a call and which stop the engine
 * from opening. The last tests cover the worker's start and close, and the loading of model files
 * from disk.
 */
#include "features/people/engine/face_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "features/people/contracts/l2_normalize.h"
#include "features/people/engine/face_errors.h"
#include "features/people/engine/face_model_assets.h"
#include "features/people/worker/face_worker.h"
#include "features/people/worker/tests/owner_loop.h"

namespace ombrel::people {
namespace {

// A missing fixture is reported by name here and yields empty bytes, so the test goes on to fail
// in the open call too. EXPECT is used because ASSERT cannot return from a function with a result.
// The {} stands for the end-of-stream iterator.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(OMBREL_MODEL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<FaceEngine> engineOf(const std::string& detector = "face_detector.onnx",
                                     const std::string& embedder = "face_embedder.onnx") {
  return FaceEngine::open(fixture(detector), fixture(embedder), 1);
}

// A black picture with a square of one colour.
Bytes withSquare(int width, int height, int x, int y, int side, std::array<uint8_t, 3> colour) {
  // Starts from zeros and leaves the fourth byte of each pixel at 0, which is enough because the
  // geometry reads only the first three. The square must lie inside the picture, as nothing clips
  // it.
  Bytes rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (int row = y; row < y + side; ++row)
    for (int column = x; column < x + side; ++column) {
      uint8_t* p =
          &rgba[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 4];
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
    }
  return rgba;
}

// What the stand-in embedder computes, by the geometry alone: quadrant means of the warped face.
std::vector<float> expectedEmbedding(const Bytes& rgba, int width, int height, const Landmarks& landmarks) {
  std::vector<float> input(kEmbedderInputFloats);
  warpFace(rgba, width, height, fitSimilarity(landmarks), input);
  std::vector<float> means;
  // Visits planes first, then quadrants by row and column, so the 12 means come out as four red,
  // four green and four blue values. A quadrant is 56 x 56 pixels, half of 112 on each side.
  for (int plane = 0; plane < 3; ++plane)
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        double sum = 0;
        for (int i = 0; i < 56; ++i)
          for (int j = 0; j < 56; ++j)
            sum += input[static_cast<size_t>(plane * 112 * 112 + (qy * 56 + i) * 112 + qx * 56 + j)];
        means.push_back(static_cast<float>(sum / (56 * 56) / 255));
      }
  // Normalising comes after the means, so the division by 255 only changes the common scale and
  // drops out of the result, up to rounding.
  return l2Normalize(means);
}

// The corner (2000, 1500) becomes (320, 240) in the detector input, which is column 40, row 30 at
// stride 8. findFaces reports fractions of the picture sides, while detect reports picture pixels.
TEST(FaceEngine, ASquareInALargePictureIsOneFaceWhereItWasDrawn) {
  auto engine = engineOf();
  // 50 picture pixels are one 8-pixel cell of the detector input (the picture is reduced by 6.25).
  auto rgba = withSquare(4000, 3000, 2000, 1500, 50, {255, 255, 255});
  auto faces = engine->findFaces(rgba, 4000, 3000);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].x, 0.5, 1e-9);
  EXPECT_NEAR(faces[0].y, 0.5, 1e-9);
  EXPECT_NEAR(faces[0].w, 50.0 / 4000, 1e-9);
  EXPECT_NEAR(faces[0].h, 50.0 / 3000, 1e-9);
  // Score 1, frontal, 50 pixels high: 50 / 112.
  EXPECT_NEAR(faces[0].quality, 50.0 / 112, 1e-6);
  auto detected = engine->detect(rgba, 4000, 3000);
  ASSERT_EQ(detected.size(), 1u);
  // The detector places the first eye 0.3 of a cell in from the left and the nose 0.55 of a cell
  // down. One cell is 50 picture pixels, so these are x = 2015 and y = 1527.5.
  EXPECT_NEAR(detected[0].landmarks[0], (40 + 0.3) * 50, 1e-3);
  EXPECT_NEAR(detected[0].landmarks[5], (30 + 0.55) * 50, 1e-3);
  // Uses the detected landmarks, not the ideal ones, so the comparison covers only the warp, the
  // embedder and the normalising.
  auto expected = expectedEmbedding(rgba, 4000, 3000, detected[0].landmarks);
  ASSERT_EQ(faces[0].vec.size(), 12u);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_NEAR(faces[0].vec[i], expected[i], 1e-5) << i;
  // The same engine serves the next picture with its reused inputs.
  EXPECT_TRUE(engine->findFaces(withSquare(400, 300, 0, 0, 1, {0, 0, 0}), 400, 300).empty());
}

// Dividing by a length of 0 would give NaN, so an all-zero vector has to come back unchanged and
// its face is still reported. The ordinary case is 3, 4 with length 5, giving 0.6 and 0.8.
TEST(FaceEngine, AZeroEmbeddingStaysZero) {
  auto engine = engineOf("face_detector.onnx", "face_embedder_zeros.onnx");
  auto faces = engine->findFaces(withSquare(4000, 3000, 2000, 1500, 50, {255, 255, 255}), 4000, 3000);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].vec, std::vector<float>(12, 0.0f));
  EXPECT_EQ(l2Normalize(std::vector<float>{0, 0, 0}), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(l2Normalize(std::vector<float>{3, 4}), (std::vector<float>{0.6f, 0.8f}));
}

// Pins the embedder's plane order. Red fills the first plane and so values 0 to 3; if the planes
// were in the detector's blue-first order, the same square would show up in values 8 to 11.
TEST(FaceEngine, ARedSquareMovesOnlyTheRedValues) {
  auto engine = engineOf();
  auto faces = engine->findFaces(withSquare(4000, 3000, 1000, 500, 50, {255, 0, 0}), 4000, 3000);
  ASSERT_EQ(faces.size(), 1u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_GT(faces[0].vec[i], 0.1f) << i;
  // Exact zeros are expected, since a plane of zeros sums to 0 and scaling keeps it there.
  for (size_t i = 4; i < 12; ++i)
    EXPECT_EQ(faces[0].vec[i], 0.0f) << i;
  double norm = 0;
  for (float v : faces[0].vec)
    norm += static_cast<double>(v) * v;
  EXPECT_NEAR(norm, 1, 1e-6);
}

// At 400 x 300 the plan's scale is 1, so the square at (80, 40) fills column 10, row 5 at stride 8
// and comes back with the same pixels. The size limit shows in findFaces but not in detect.
TEST(FaceEngine, SmallPicturesMapBackOneToOneAndSmallFacesAreDropped) {
  auto engine = engineOf();
  auto rgba = withSquare(400, 300, 80, 40, 8, {200, 255, 220});
  auto detected = engine->detect(rgba, 400, 300);
  ASSERT_EQ(detected.size(), 1u);
  EXPECT_DOUBLE_EQ(detected[0].x, 80);
  EXPECT_DOUBLE_EQ(detected[0].y, 40);
  EXPECT_DOUBLE_EQ(detected[0].w, 8);
  EXPECT_DOUBLE_EQ(detected[0].h, 8);
  EXPECT_TRUE(engine->findFaces(rgba, 400, 300).empty());  // 8 pixels is below 40
}

// The second picture draws its square at (160, 80), right on the NaN cell, and still gives no
// face. The third moves it to column 40 of the same row and is found, so one bad cell does not
// spoil the others.
TEST(FaceEngine, ScoresThatAreNotNumbersYieldNoFace) {
  auto engine = engineOf("face_detector_nan.onnx");
  // The stand-in's cell at row 10, column 20 of stride 8 is 0 ÷ 0 on every picture.
  EXPECT_TRUE(engine->detect(withSquare(640, 640, 0, 0, 1, {0, 0, 0}), 640, 640).empty());
  EXPECT_TRUE(engine->detect(withSquare(640, 640, 160, 80, 8, {255, 255, 255}), 640, 640).empty());
  EXPECT_EQ(engine->detect(withSquare(640, 640, 320, 80, 8, {255, 255, 255}), 640, 640).size(), 1u);
}

// detect still finds the face, which shows that the loss comes from the embedding and not from the
// detector.
TEST(FaceEngine, EmbeddingsThatAreNotNumbersDropTheirFace) {
  auto engine = engineOf("face_detector.onnx", "face_embedder_nan.onnx");
  auto rgba = withSquare(4000, 3000, 2000, 1500, 50, {255, 255, 255});
  EXPECT_EQ(engine->detect(rgba, 4000, 3000).size(), 1u);
  EXPECT_TRUE(engine->findFaces(rgba, 4000, 3000).empty());
}

// Opening must succeed for these models, so engineOf stands outside the try and the fault shows
// only when the outputs are used. The square is 50 pixels wide, above the limit of 40, because the
// embedder case needs a face that gets as far as embedding.
TEST(FaceEngine, OutputsMissingOrOfTheWrongSizeFailEachCall) {
  auto rgba = withSquare(4000, 3000, 2000, 1500, 50, {255, 255, 255});
  struct Case {
    const char* detector;
    const char* embedder;
    const char* message;
  };
  const Case cases[] = {
      {"face_detector_short.onnx", "face_embedder.onnx",
       "detector output cls_8 holds 6399 values where 6400 were expected"},
      {"face_detector_no_kps_32.onnx", "face_embedder.onnx", "the detector has no output kps_32"},
      {"face_detector.onnx", "face_embedder_empty.onnx", "the embedder gave an empty embedding"}};
  for (const auto& c : cases) {
    auto engine = engineOf(c.detector, c.embedder);
    // The second call must fail with the same message, so a failed call leaves the engine neither
    // repaired nor broken in another way.
    for (int call = 0; call < 2; ++call) {
      try {
        engine->findFaces(rgba, 4000, 3000);
        ADD_FAILURE() << c.detector << " " << c.embedder;
      } catch (const FaceOutputError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

// The names are compared as ordered lists, so a fixture with the same outputs in another order
// fails too. Both sessions share one environment and one set of options.
TEST(FaceEngine, SessionsOpenFromBytesAndNameTheirInputsAndOutputs) {
  auto env = OnnxEnvironment::create("face test");
  auto options = OnnxSessionOptions::create();
  auto detector = OnnxSession::openFromBytes(env, fixture("face_detector.onnx"), options);
  EXPECT_EQ(detector.inputNames(), (std::vector<std::string>{"input"}));
  EXPECT_EQ(detector.outputNames(),
            (std::vector<std::string>{"cls_8", "obj_8", "bbox_8", "kps_8", "cls_16", "obj_16", "bbox_16",
                                      "kps_16", "cls_32", "obj_32", "bbox_32", "kps_32"}));
  auto embedder = OnnxSession::openFromBytes(env, fixture("face_embedder.onnx"), options);
  EXPECT_EQ(embedder.outputNames(), (std::vector<std::string>{"fc1"}));
  EXPECT_THROW(OnnxSession::openFromBytes(env, toBytes("not a model"), options), OnnxRuntimeError);
}

// The first pair breaks the detector and the second the embedder, so each model's open is covered.
// Empty bytes are tried separately.
TEST(FaceEngine, BrokenModelsFailToOpen) {
  for (auto [detector, embedder] : {std::pair{"face_detector_truncated.onnx", "face_embedder.onnx"},
                                    std::pair{"face_detector.onnx", "not_a_model.onnx"}}) {
    try {
      engineOf(detector, embedder);
      ADD_FAILURE() << detector << " " << embedder;
    } catch (const OnnxRuntimeError&) {
      // The text is built from the exception in flight, so this call has to stay inside the
      // handler.
      EXPECT_EQ(faceStartFailureText(std::current_exception()), "face models did not load: OnnxRuntimeError");
    }
  }
  EXPECT_THROW(FaceEngine::open({}, fixture("face_embedder.onnx"), 1), OnnxRuntimeError);
}

// The callbacks run on this thread through the loop, so the test pumps it with runUntil until a
// flag or reply is set. They capture locals by reference, which therefore have to outlive the
// worker's last callback.
TEST(FaceEngine, WorkerServesTheRealEngineAndEndsARunOnClose) {
  testing::OwnerLoop loop;
  auto reaper = std::make_shared<ThreadReaper>();
  bool answered = false;
  std::optional<std::string> failure;
  auto worker = FaceWorker::spawn(
      fixture("face_detector.onnx"), fixture("face_embedder.onnx"), 2, faceEngineOpener(), loop.poster(),
      [&](std::optional<std::string> f) {
        failure = f;
        answered = true;
      },
      reaper);
  // An empty failure means that the models opened; the checks below depend on that.
  loop.runUntil([&] { return answered; });
  ASSERT_FALSE(failure) << *failure;
  std::optional<FaceOutcome<InferReply>> reply;
  worker->infer(withSquare(4000, 3000, 500, 250, 50, {255, 255, 255}), 4000, 3000, true,
                [&](FaceOutcome<InferReply> r) { reply = std::move(r); });
  loop.runUntil([&] { return reply.has_value(); });
  ASSERT_TRUE(reply->ok()) << reply->error;
  ASSERT_EQ(reply->value->faces.size(), 1u);
  EXPECT_NEAR(reply->value->faces[0].x, 500.0 / 4000, 1e-9);
  EXPECT_TRUE(reply->value->print);
  // A picture in flight when the worker closes: its caller is told at once, the thread ends.
  std::optional<FaceOutcome<InferReply>> late;
  worker->infer(withSquare(4000, 3000, 500, 250, 50, {255, 255, 255}), 4000, 3000, false,
                [&](FaceOutcome<InferReply> r) { late = std::move(r); });
  worker->close();
  // The loop is not run between close and this check, so close itself must have called back with
  // the stopped error.
  ASSERT_TRUE(late);
  EXPECT_EQ(late->error, kFaceWorkerStopped);
  // Drains the reaper before the loop, so that whatever the ending thread still posted is already
  // queued when runPending runs.
  reaper->drain();
  loop.runPending();
  // A broken model fails the start with the kind of error.
  answered = false;
  auto broken = FaceWorker::spawn(
      fixture("face_detector_truncated.onnx"), fixture("face_embedder.onnx"), 1, faceEngineOpener(),
      loop.poster(),
      [&](std::optional<std::string> f) {
        failure = f;
        answered = true;
      },
      reaper);
  loop.runUntil([&] { return answered; });
  EXPECT_EQ(failure, "face models did not load: OnnxRuntimeError");
  reaper->drain();
  loop.runPending();
}

}  // namespace
}  // namespace ombrel::people

namespace ombrel::people {
namespace {

// A missing file must reach the user in the same form as a broken model, differing only in the
// kind named at the end. The path in the message shows that the default folder was used.
TEST(FaceModelAssets, MissingModelsFailLikeBrokenOnes) {
  // The published models are not shipped: the folder beside the program has none.
  try {
    readFaceModels();
    ADD_FAILURE();
  } catch (const FaceModelUnreadable& e) {
    EXPECT_NE(std::string(e.what()).find("share/ombrel/assets/models/face_detection_yunet_2023mar.onnx"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(faceStartFailureText(std::current_exception()),
              "face models did not load: FileSystemException");
  }
  // Files under those names are read whole, detector first.
  const std::string dir = ::testing::TempDir() + "face_models_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(dir + "/" + kFaceDetectorAsset, std::ios::binary) << "detector";
  // With only the detector present the call still throws, so a caller never gets half a pair.
  EXPECT_THROW(readFaceModels(dir), FaceModelUnreadable);
  std::ofstream(dir + "/" + kFaceEmbedderAsset, std::ios::binary) << "embedder!";
  auto [detector, embedder] = readFaceModels(dir);
  EXPECT_EQ(toString(detector), "detector");
  EXPECT_EQ(toString(embedder), "embedder!");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::people
