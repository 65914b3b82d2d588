// The image-text model's input, worker and download: the picture resampling of a 1600 x 1200 thumbnail
// against libswscale's bicubic scale of the same picture to 224 x 224 (same run, turns taken in turn),
// 1,000 requests through the worker against the same engine calls made inline on the generated stand-in
// models, and the three model files of their real sizes from a local nginx against the curl program.
extern "C" {
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/ratio_report.h"
#include "core_storage/src/common/digest.h"
#include "features/clip/engine/clip_engine.h"
#include "features/clip/engine/pixel_values.h"
#include "features/clip/model/clip_file_download.h"
#include "features/clip/worker/clip_worker.h"
#include "testing/src/webdav_servers.h"

namespace bench = ombrel::bench;

namespace {

// The fixed seed gives the same picture on every run, so both sides of a comparison work on equal
// input. Each byte is a left-to-right ramp plus noise of 0 to 15, taken from the state's top four
// bits.
std::vector<uint8_t> benchPicture(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < rgba.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // i / 4 is the pixel and its remainder by width the column. At width 1600, column 800 gives
    // 800 * 255 / 1600 = 127 plus noise; the last column gives 254, and with noise of 15 the sum
    // 269 is masked to 13.
    rgba[i] = static_cast<uint8_t>(((i / 4 % width) * 255 / width + (state >> 28)) & 0xFF);
  }
  return rgba;
}

// The buffers and the scaler are made before the rounds, so neither side is charged for them. The
// two sides alternate within a round, so a slow spell of the machine falls on both.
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
             // Strides are bytes per row without padding: 1600 * 4 = 6400 in and 224 * 3 = 672
             // out, matching how rgba and rgb are sized.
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
  // Both costs are sums over the rounds, so both are divided to give the cost of one picture.
  report.ways = {{"", ours / rounds, peer / rounds}};
  bench::printRatio(report);
}

// The inline side runs first without suspending; the worker side then suspends wherever a reply is
// still due and needs the application's event loop to go on. The flag behind done is written at
// the very end, so it must outlive the coroutine.
QCoro::Task<> workerFigure(bool* done) {
  const std::string dir = OMBREL_MODEL_FIXTURES_DIR;
  const int requests = 1000;
  std::string tokenizer;
  {
    std::FILE* file = std::fopen((dir + "/tokenizer.json").c_str(), "rb");
    char buffer[65536];
    size_t got;
    // If the file could not be opened, the null check ends the loop before fread is reached and
    // the text stays empty.
    while (file && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      tokenizer.append(buffer, got);
    if (file) std::fclose(file);
  }
  // The engine takes the tokenizer's text, while the worker below takes the path of the same file.
  // Models and thread count are equal on both sides, which leaves the hand-over to the worker as
  // the difference measured.
  auto engine = ombrel::ClipEngine::open(dir + "/clip_text.onnx", 2, tokenizer, dir + "/clip_vision.onnx");
  std::vector<uint8_t> picture = benchPicture(160, 120);
  bench::Cost inlineCost = bench::measure(bench::CpuOf::process, [&] {
    // Odd numbers are texts and even ones pictures, 500 of each, in the order the worker gets them
    // too.
    for (int i = 0; i < requests; ++i)
      (void)(i % 2 ? engine->embedText("a photo of a dog " + std::to_string(i))
                   : engine->embedImage(picture, 160, 120));
  });
  engine->release();

  ombrel::ClipWorkerStart start{dir + "/clip_text.onnx", 2, dir + "/tokenizer.json",
                                dir + "/clip_vision.onnx"};
  auto worker = co_await ombrel::ClipWorker::spawn(start);
  // Reset after the spawn, so that the peak and the meter started next cover the serving of
  // requests and not the worker's start.
  bench::resetPeak();
  bench::CostMeter meter(bench::CpuOf::process);
  // A QCoro task starts running when it is called, so the loop below hands over all the requests
  // before the first reply is awaited. Awaiting them in order costs nothing extra if a later one
  // is ready early: the meter stops when the last is in.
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

void downloadFigure() {
  if (!ombrel::testing::NginxWebDav::available() || !ombrel::testing::haveProgram("curl")) {
    std::printf("== model download: skipped, nginx or curl missing\n");
    return;
  }
  namespace fs = std::filesystem;
  ombrel::testing::NginxWebDav nginx;
  std::vector<ombrel::ClipFile> files = ombrel::clipFileTable("", "", "");
  for (ombrel::ClipFile& file : files) {
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size));
    // The size is part of the seed, so files of different sizes get different contents.
    uint64_t state = 88172645463325252ull + file.size;
    // Only whole 8-byte words are filled, which keeps memcpy inside the buffer. With a size of 20,
    // words go to offsets 0 and 8 and bytes 16 to 19 stay zero.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(&bytes[i], &state, 8);
    }
    // The table's digest is replaced by that of the bytes made here, because the download hashes
    // what it receives.
    file.digest = ombrel::storage::sha256Hex(bytes);
    std::FILE* out = std::fopen((nginx.dataDir() / file.localName).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    // Lets a server process that runs as another user read the file, whatever the umask took away.
    fs::permissions(nginx.dataDir() / file.localName, fs::perms::others_read, fs::perm_options::add);
  }
  std::string root = nginx.rootUrl();
  // The password holds a space and a colon: percent-encoded in the address, as curl reads it too.
  auto escaped = [](const std::string& text) {
    std::string out;
    // Room for the percent sign, two hex digits and the closing null. The loop variable is
    // unsigned so that bytes above 127 stay valid for isalnum and print as two digits.
    char hex[4];
    for (unsigned char c : text) {
      if (std::isalnum(c)) {
        out += static_cast<char>(c);
      } else {
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  // substr(7) drops the scheme's seven characters, which are put back ahead of the user and
  // password. File names are appended directly to the result, so the root address has to end in a
  // slash.
  std::string authed =
      "http://" + escaped(nginx.user()) + ":" + escaped(nginx.password()) + "@" + root.substr(7);
  ombrel::testing::TempDir target;
  ombrel::storage::HttpClient client;
  ombrel::CancelToken token;
  // The directory is emptied before the measured part, so each turn downloads in full and the
  // removal is not charged.
  auto ours = [&] {
    fs::remove_all(target.path() / "ours");
    fs::create_directories(target.path() / "ours");
    return bench::measure(bench::CpuOf::process, [&] {
      for (const ombrel::ClipFile& file : files)
        ombrel::downloadClipFile(client, file, target.path() / "ours", authed + file.localName, token,
                                 [](int64_t) {});
    });
  };
  auto peer = [&] {
    fs::remove_all(target.path() / "peer");
    fs::create_directories(target.path() / "peer");
    // curl runs in child processes, so its CPU time is counted there and not in this process.
    return bench::measure(bench::CpuOf::children, [&] {
      for (const ombrel::ClipFile& file : files) {
        // A single quote in the user or password arrives here as %27, so it cannot end the shell's
        // quoted word. With -f an HTTP error gives a non-zero exit code, reported below, instead
        // of a saved error page.
        std::string command = "curl -s -f -o '" + (target.path() / "peer" / file.localName).string() + "' '" +
                              authed + file.localName + "'";
        if (std::system(command.c_str()) != 0) std::printf("   curl failed: %s\n", file.localName.c_str());
      }
    });
  };
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < 2; ++turn) {
    oursCost = oursCost + ours();
    peerCost = peerCost + peer();
  }
  // A resume at 60 %: the partial is hashed once from disk, the rest fetched with a range.
  fs::remove_all(target.path() / "ours");
  fs::create_directories(target.path() / "ours");
  const ombrel::ClipFile& first = files[0];
  fs::copy_file(nginx.dataDir() / first.localName, target.path() / "ours" / (first.localName + ".part"));
  // The cut keeps the first 60 % of the real bytes, so the finished file can still match its
  // digest. Multiplying before dividing keeps the integer result close: 101 bytes give 606 / 10 =
  // 60.
  fs::resize_file(target.path() / "ours" / (first.localName + ".part"),
                  static_cast<uintmax_t>(first.size * 6 / 10));
  // -1 means nothing heard yet. Only the first progress figure is kept, to be read against the 60
  // % already on disk.
  int64_t firstHeard = -1;
  bench::Cost resume = bench::measure(bench::CpuOf::process, [&] {
    ombrel::downloadClipFile(client, first, target.path() / "ours", authed + first.localName, token,
                             [&](int64_t bytes) {
                               if (firstHeard < 0) firstHeard = bytes;
                             });
  });

  bench::RatioReport report;
  report.what = "the three model files (195 MB) from a local nginx, twice, by throughput";
  report.ours = "downloadClipFile per file: streamed to its .part file, SHA-256 on the way, renamed";
  report.peer = "curl -s -f -o <file> <url>, per file";
  // Both sides move the same bytes, so peer time over our time is our throughput relative to
  // curl's: 0.9 s against 1.0 s gives 0.9, just on the goal.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.9);
  report.ways = {{"", oursCost, peerCost}};
  char line[160];
  std::snprintf(line, sizeof line,
                "resume of %s at 60 %%: %.3f s wall, %.3f CPU-s; first progress %lld bytes",
                first.localName.c_str(), resume.wall, resume.cpu, static_cast<long long>(firstHeard));
  report.notes.push_back(line);
  bench::printRatio(report);
}

}  // namespace

int main(int argc, char** argv) {
  ::setlinebuf(stdout);
  QCoreApplication app(argc, argv);
  pixelFigure();
  downloadFigure();
  bool done = false;
  auto task = workerFigure(&done);
  // quit() has no effect before exec() has started. Had the coroutine finished without suspending,
  // entering the loop now would wait forever, hence the flag.
  if (!done) app.exec();
  return 0;
}
