/*
 * Keeps one running FolderEventStream per watch id, driven by `start` and `stop` calls. Reports
 * arrive on a stream's thread and are queued over to this object's thread before they go out
 * through the channel. A `start` for an id in use replaces its stream.
 */
#include "host/folder_watch_channel.h"

namespace ombrel {
namespace {

ChannelList texts(const std::set<std::string>& paths) {
  return ChannelList(paths.begin(), paths.end());
}

}  // namespace

FolderWatchChannel::FolderWatchChannel(ChannelRegistry& registry, std::chrono::milliseconds latency,
                                       OwnWrites& ownWrites)
    : channel_(registry, channelName("folder_watch"), ChannelSide::Host),
      latency_(latency),
      ownWrites_(ownWrites) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

// `streams_` is declared last and so is destroyed first, ending each thread while the other
// members still exist; reports still queued by then are dropped with the QObject.
FolderWatchChannel::~FolderWatchChannel() = default;

void FolderWatchChannel::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  auto id = args.text("id");
  if (!id || (call.method != "start" && call.method != "stop")) return result.notImplemented();
  // Runs for `start` as well, before the path is looked at: a `start` that fails leaves the id
  // with no stream. Stopping an unknown id still answers true.
  if (auto running = streams_.find(*id); running != streams_.end()) {
    running->second->stop();
    streams_.erase(running);
  }
  if (call.method == "stop") return result.success(true);
  auto path = args.text("path");
  if (!path) return result.success(false);
  // Reports come from the stream's thread (which ends before this object does); the event is sent from the
  // main thread.
  auto stream = std::make_unique<FolderEventStream>(
      *path, latency_,
      [this, watchId = *id](FolderChanges changes) {
        QMetaObject::invokeMethod(
            this, [this, watchId, changes = std::move(changes)] { send(watchId, changes); },
            Qt::QueuedConnection);
      },
      ownWrites_);
  if (!stream->start()) return result.success(false);
  streams_[*id] = std::move(stream);
  result.success(true);
}

// When `whole` is set both lists are empty, as the stream clears them before it reports.
void FolderWatchChannel::send(const std::string& id, const FolderChanges& changes) {
  channel_.invokeMethod("changed", ChannelMap{{"id", id},
                                              {"dirs", texts(changes.dirs)},
                                              {"trees", texts(changes.trees)},
                                              {"whole", changes.whole},
                                              {"rootChanged", changes.rootChanged}});
}

}  // namespace ombrel
