#pragma once

#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/channel/method_channel.h"
#include "host/folder_event_stream.h"

namespace ombrel {

// com.qorv_apps.ombrel/folder_watch: one folder event stream per watch id; their reports go back to the app
// as `changed` events, sent from the main thread.
class FolderWatchChannel : public QObject {
 public:
  explicit FolderWatchChannel(ChannelRegistry& registry,
                              std::chrono::milliseconds latency = std::chrono::milliseconds(1000),
                              OwnWrites& ownWrites = OwnWrites::shared());
  ~FolderWatchChannel() override;

 private:
  void handle(const MethodCall& call, const ChannelResult& result);
  void send(const std::string& id, const FolderChanges& changes);

  MethodChannel channel_;
  std::chrono::milliseconds latency_;
  OwnWrites& ownWrites_;
  std::map<std::string, std::unique_ptr<FolderEventStream>> streams_;
};

}  // namespace ombrel
