#include "host/trim_channel.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_media/src/video_cut.h"

namespace ombrel {

namespace {

const ScopedLog kTrimHostLog("trim");

}  // namespace

TrimChannel::TrimChannel(ChannelRegistry& registry)
    : channel_(registry, channelName("trim"), ChannelSide::Host) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

void TrimChannel::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method != "trim") return result.notImplemented();
  ChannelArgs args(call.arguments);
  auto source = args.text("source");
  auto target = args.text("target");
  auto startMs = args.integer("startMs");
  auto endMs = args.integer("endMs");
  if (!source || !target || !startMs || !endMs || source->empty() || target->empty() ||
      source->front() != '/' || target->front() != '/')
    return result.error("bad_arguments");
  // The answer is given from the worker: a result may be answered from any thread.
  auto cutting = QtConcurrent::run(
      &blockingPool(), [result, source = *source, target = *target, start = *startMs, end = *endMs] {
        try {
          media::cutVideo(source, target, start, end);
          result.success(target);
        } catch (const media::CutUnsupported&) {
          result.error("unsupported");
        } catch (...) {
          kTrimHostLog.w("a video was not cut", std::current_exception());
          result.error("failed");
        }
      });
  Q_UNUSED(cutting);
}

}  // namespace ombrel
