// The image-text model's input and worker: the picture resampling of a 1600 x 1200 thumbnail against
// libswscale's bicubic scale of the same picture to 224 x 224 (same run, turns taken in turn), and 1,000
// text requests through the worker against the same engine calls made inline, on the generated stand-in
// models.
extern "C" {
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_report.h"
#include "features/clip/engine/clip_engine.h"
#include "features/clip/engine/pixel_values.h"
#include "features/clip/worker/clip_worker.h"

namespace bench = ombrel::bench;

namespace {

std::vector<uint8_t> benchPicture(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < rgba.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    rgba[i] = static_cast<uint8_t>(((i / 4 % width) * 255 / width + (state >> 28)) & 0xFF);
  }
  return rgba;
}

void pixelFigure() {
  const int width = 1600, height = 1200, rounds = 60;
  std::vector<uint8_t> rgba = benchPicture(width, height);
  std::vector<float> values(ombrel::kClipPixelValues);
  std::vector<uint8_t> rgb(224 * 224 * 3);
  SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, 224, 224, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr);
  bench::Cost ours, peer;
  for (int round = 0; round < rounds; ++round) {
    ours = ours + bench::measure(bench::CpuOf::thread,
                                 [&] { ombrel::writePixelValues(rgba, width, height, values); });
    peer = peer + bench::measure(bench::CpuOf::thread, [&] {
             const uint8_t* source[] = {rgba.data()};
             int sourceStride[] = {width * 4};
             uint8_t* target[] = {rgb.data()};
             int targetStride[] = {224 * 3};
             sws_scale(scaler, source, sourceStride, 0, height, target, targetStride);
           });
  }
  sws_freeContext(scaler);
  bench::RatioReport report;
  report.what =
      "vision input of a 1600 x 1200 RGBA thumbnail, per picture (" + std::to_string(rounds) + " turns each)";
  report.ours = "writePixelValues: anti-aliased bicubic to 224 x 224 and the [-1, 1] table into three planes";
  report.peer = "sws_scale(SWS_BICUBIC, RGBA 1600x1200 -> RGB24 224x224), context made once";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", ours / rounds, peer / rounds}};
  bench::printRatio(report);
}

QCoro::Task<> workerFigure(bool* done) {
  const std::string dir = OMBREL_MODEL_FIXTURES_DIR;
  const int requests = 1000;
  std::string tokenizer;
  {
    std::FILE* file = std::fopen((dir + "/tokenizer.json").c_str(), "rb");
    char buffer[65536];
    size_t got;
    while (file && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      tokenizer.append(buffer, got);
    if (file) std::fclose(file);
  }
  auto engine = ombrel::ClipEngine::open(dir + "/clip_text.onnx", 2, tokenizer, dir + "/clip_vision.onnx");
  std::vector<uint8_t> picture = benchPicture(160, 120);
  bench::Cost inlineCost = bench::measure(bench::CpuOf::process, [&] {
    for (int i = 0; i < requests; ++i)
      (void)(i % 2 ? engine->embedText("a photo of a dog " + std::to_string(i))
                   : engine->embedImage(picture, 160, 120));
  });
  engine->release();

  ombrel::ClipWorkerStart start{dir + "/clip_text.onnx", 2, dir + "/tokenizer.json",
                                dir + "/clip_vision.onnx"};
  auto worker = co_await ombrel::ClipWorker::spawn(start);
  bench::resetPeak();
  bench::CostMeter meter(bench::CpuOf::process);
  std::vector<QCoro::Task<std::vector<float>>> pending;
  for (int i = 0; i < requests; ++i)
    pending.push_back(i % 2 ? worker->embedText("a photo of a dog " + std::to_string(i))
                            : worker->embedImage(picture, 160, 120));  // a copy handed over and moved in
  for (auto& task : pending)
    (void)co_await std::move(task);
  bench::Cost workerCost = meter.stop();
  double peak = bench::peakMb();
  co_await worker->close();

  bench::RatioReport report;
  report.what = "1,000 requests (texts and 160 x 120 pictures, alternating) on the stand-in models";
  report.ours = "ClipWorker: all sent at once, replies awaited on the UI thread";
  report.peer = "the same ClipEngine calls made inline on one thread";
  report.goal = bench::atMost(1.1);
  report.ways = {{"", workerCost, inlineCost}};
  report.peakMb = peak;
  report.peakOf = "the process while the worker served";
  bench::printRatio(report);
  *done = true;
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  pixelFigure();
  bool done = false;
  auto task = workerFigure(&done);
  if (!done) app.exec();
  return 0;
}
