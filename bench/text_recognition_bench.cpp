// Text in 60 large thumbnails (1600 px, lines of text) read through the host's text recognition channel
// with three reads in flight, against three threads calling Tesseract directly on the same pixels, set up as
// the channel sets up its engines. Prints the channel's throughput as a share of the direct calls'.
#include <tesseract/baseapi.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "core/channel/method_channel.h"
#include "core_media/src/image_decoder.h"
#include "host/text_recognition_channel.h"
#include "testing/src/spin_until.h"

namespace {

using ombrel::Bytes;
namespace bench = ombrel::bench;

constexpr int kPictures = 60;
constexpr int kInFlight = 3;

Bytes thumbnailWithText(int index) {
  static const int family =
      QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(QColor(235 - index % 20, 230, 220));
  QPainter painter(&image);
  QFont font(QFontDatabase::applicationFontFamilies(family).value(0, QStringLiteral("DejaVu Sans")));
  font.setPixelSize(48);
  painter.setFont(font);
  painter.setPen(QColor(25, 25, 30));
  for (int line = 0; line < 5; ++line)
    painter.drawText(100, 200 + line * 180,
                     QStringLiteral("Platform %1 departs at %2:%3 for Harbour Street")
                         .arg(index + line)
                         .arg(8 + line)
                         .arg(10 + index % 50));
  painter.end();
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return Bytes(encoded.begin(), encoded.end());
}

// Every picture once through the channel, `kInFlight` at a time, the answers taken on this thread.
void throughChannel(ombrel::ChannelRegistry& registry, const std::vector<Bytes>& pictures) {
  size_t next = 0;
  int running = 0;
  int answered = 0;
  std::function<void()> send = [&] {
    while (running < kInFlight && next < pictures.size()) {
      ++running;
      registry.send(ombrel::ChannelSide::Host, ombrel::channelName("text_recognition"),
                    ombrel::MethodCall{"read", pictures[next++]}, [&](const ombrel::ChannelReply&) {
                      --running;
                      ++answered;
                      send();
                    });
    }
  };
  send();
  // Asleep until the next answer: a loop of processEvents with a time limit would spin, and charge this
  // side a core for it.
  while (answered < static_cast<int>(pictures.size()))
    ombrel::testing::awaitEvents(50);
}

void directly(const std::vector<ombrel::media::RasterImage>& pixels) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kInFlight; ++t) {
    threads.emplace_back([&] {
      tesseract::TessBaseAPI api;
      std::vector<std::string> names{"debug_file"};
      std::vector<std::string> values{"/dev/null"};
      api.Init(nullptr, ombrel::readerLanguages().c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
               &values, false);
      api.SetPageSegMode(tesseract::PSM_AUTO);
      for (size_t i = next++; i < pixels.size(); i = next++) {
        const auto& image = pixels[i];
        api.SetImage(image.pixels.data(), image.width, image.height, image.channels,
                     image.width * image.channels);
        api.SetSourceResolution(150);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        api.Clear();
      }
      api.End();
    });
  }
  for (auto& thread : threads)
    thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs: one OpenMP thread for each reading thread, on both sides.
  ombrel::startWithOneOpenMpThread(argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<Bytes> pictures;
  std::vector<ombrel::media::RasterImage> pixels;
  for (int i = 0; i < kPictures; ++i) {
    pictures.push_back(thumbnailWithText(i));
    pixels.push_back(*ombrel::media::decodeImage(ombrel::media::ImageFormat::jpeg, pictures.back(), {}));
  }
  ombrel::ChannelRegistry registry;
  ombrel::TextRecognitionChannel channel(registry);
  // Warm engines on both sides before the clock starts: the channel keeps its engines between reads.
  throughChannel(registry, std::vector<Bytes>(pictures.begin(), pictures.begin() + kInFlight));
  const double stolen = bench::stolenSeconds();
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] { directly(pixels); });
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] { throughChannel(registry, pictures); });
  bench::RatioReport report;
  report.what = "text in 60 thumbnails of 1600 px, three at a time";
  report.ours =
      "the text recognition channel: JPEG decode, Tesseract LSTM, lines joined, answer on the main thread";
  report.peer =
      "three threads, each TessBaseAPI (OEM_LSTM_ONLY, PSM_AUTO) SetImage + GetUTF8Text on decoded pixels";
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.95);
  report.ways.push_back({"", ours, peer});
  report.stolenBefore = stolen;
  bench::printRatio(report);
  return 0;
}
