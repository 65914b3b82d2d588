/*
 * Answers two calls on the trim channel by checking the arguments on the calling thread and
 * handing the work to the blocking pool. Each worker owns copies of what it needs, the result
 * included, and does not touch the channel object. A failed cut is answered with a coded error, a
 * failed strip of stills with an empty list.
 */
#include "host/trim_channel.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_media/src/video_cut.h"
#include "core_media/src/video_frames.h"

namespace ombrel {

namespace {

const ScopedLog kTrimHostLog("trim");
constexpr int kStripQuality = 70;
constexpr int64_t kMostStripFrames = 64;

// A number of either numeric kind.
std::optional<double> anyNumber(const ChannelArgs& args, std::string_view key) {
  if (auto whole = args.integer(key)) return static_cast<double>(*whole);
  return args.number(key);
}

bool isAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace

TrimChannel::TrimChannel(ChannelRegistry& registry)
    : channel_(registry, channelName("trim"), ChannelSide::Host) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

void TrimChannel::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method == "frames") return frames(call, result);
  if (call.method != "trim") return result.notImplemented();
  ChannelArgs args(call.arguments);
  auto source = args.text("source");
  auto target = args.text("target");
  auto startMs = args.integer("startMs");
  auto endMs = args.integer("endMs");
  // Emptiness is tested before front(), which is undefined on an empty string.
  if (!source || !target || !startMs || !endMs || source->empty() || target->empty() ||
      source->front() != '/' || target->front() != '/')
    return result.error("arguments");
  // The answer is given from the worker: a result may be answered from any thread.
  auto cutting = QtConcurrent::run(
      &blockingPool(), [result, source = *source, target = *target, start = *startMs, end = *endMs] {
        try {
          media::cutVideo(source, target, start, end);
          result.success(target);
        } catch (const media::CutUnsupported&) {
          // This handler has to stand before the catch-all, or the caller would get "failed"
          // instead.
          result.error("unsupported");
        } catch (...) {
          // An exception that left the lambda would end up in a future nobody reads, and the
          // caller would never get an answer.
          kTrimHostLog.w("a video was not cut", std::current_exception());
          result.error("failed");
        }
      });
  // Dropping the future neither waits for the cut nor cancels it.
  Q_UNUSED(cutting);
}

void TrimChannel::frames(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  auto path = args.text("path");
  auto count = anyNumber(args, "count");
  auto height = anyNumber(args, "height");
  // NaN passes every range comparison here, so isfinite has to rule it out. The count is truncated
  // below: 64.9 asks for 64 stills, while 65 is refused.
  if (!path || !isAbsolute(*path) || !count || !height || !std::isfinite(*count) || !std::isfinite(*height) ||
      *count < 1 || *count >= double(kMostStripFrames + 1) || !(*height > 0))
    return result.error("arguments");
  // Pictures are whole pixels: a height under one pixel still makes one-pixel frames.
  const int rows = static_cast<int>(std::clamp(std::ceil(*height), 1.0, 4096.0));
  auto taking =
      QtConcurrent::run(&blockingPool(), [result, path = *path, count = static_cast<int>(*count), rows] {
        std::vector<Bytes> strip;
        try {
          strip = media::stripFrames(path, count, rows, kStripQuality, CancelToken());
        } catch (...) {
          kTrimHostLog.w("no frames for a video", std::current_exception());
        }
        ChannelList frames;
        for (auto& frame : strip)
          frames.emplace_back(std::move(frame));
        result.success(std::move(frames));
      });
  Q_UNUSED(taking);
}

}  // namespace ombrel
