/*
 * Hands a cut to the host over the "trim" channel and turns the reply into a path or a TrimFailed.
 * The coroutine sends both paths and the millisecond range, waits for the reply, then sorts out a
 * missing handler, an error and a misplaced file, in that order.
 */
#include "features/library/actions/video_trim.h"

#include "core/log/log.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

const ScopedLog kTrimLog("trim");

}  // namespace

QCoro::Task<fs::path> trimVideo(ChannelRegistry& channels, fs::path source, fs::path folder, std::string name,
                                TrimRange range) {
  MethodChannel channel(channels, channelName("trim"), ChannelSide::App);
  const fs::path target = folder / name;
  // A written path must name a file in the asked folder; anything else counts as not trimmed.
  auto call = channel.call("trim", ChannelMap{{"source", source.string()},
                                              {"target", target.string()},
                                              {"startMs", range.startMs},
                                              {"endMs", range.endMs}});
  ChannelReply reply = co_await std::move(call);
  if (reply.isNotImplemented()) throw TrimFailed(kTrimNeedsRebuild);
  if (const auto* error = reply.error()) {
    kTrimLog.w("trim refused: " + error->code);
    throw TrimFailed(error->code == "unsupported" ? kTrimUnsupported : kTrimNotDone);
  }
  const std::string* written = reply.value().text();
  // Paths are compared as written: for the folder /out a reply of /out/a.mp4 passes,
  // /out/sub/a.mp4 does not.
  if (!written || fs::path(*written).parent_path() != folder) throw TrimFailed(kTrimNotDone);
  co_return fs::path(*written);
}

}  // namespace ombrel::library
