#pragma once

#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/watch/folder_watch_engine.h"

#include <QObject>

#include <memory>

#include "core/channel/method_channel.h"
#include "core/container/provider_container.h"

namespace ombrel::folder_import {

// Folder events from the host's folder-watch channel.
class NativeFolderEvents final : public FolderEventSource {
 public:
  explicit NativeFolderEvents(ChannelRegistry& registry);
  ~NativeFolderEvents() override;

  void start(const std::string& id, const std::string& path, std::function<void(bool)> done) override;
  void stop(const std::string& id) override;
  std::shared_ptr<void> listen(std::function<void(const FolderChange&)> onChange) override;

 private:
  MethodChannel channel_;
  std::shared_ptr<std::map<int, std::function<void(const FolderChange&)>>> listeners_;
  int next_ = 0;
};

// A host that offers no folder events: every start answers false, so scans stay manual.
class NoFolderEvents final : public FolderEventSource {
 public:
  void start(const std::string&, const std::string&, std::function<void(bool)> done) override { done(false); }
  void stop(const std::string&) override {}
  std::shared_ptr<void> listen(std::function<void(const FolderChange&)>) override { return nullptr; }
};

// Watches the standing folders while the library is unlocked: builds the engine over the host's events
// and the import controller's quiet scans, hands it every new folder list, publishes each folder's state
// and wakes the uploads after a scan queued files.
class FolderWatchController : public QObject {
  Q_OBJECT

 public:
  explicit FolderWatchController(ProviderContainer& container);
  ~FolderWatchController() override;

  const FolderWatchStates& states() const { return states_; }
  bool watching() const { return engine_ != nullptr; }

 Q_SIGNALS:
  void statesChanged();

 private:
  void begin();
  void stop();
  void onScanned(const WatchedFolder& folder, const ScanResult& result, bool announce);
  void setStates(FolderWatchStates states);

  ProviderContainer& container_;
  std::shared_ptr<ImportController> import_;
  std::shared_ptr<FolderEventSource> events_;
  std::unique_ptr<FolderWatchEngine> engine_;
  std::shared_ptr<void> folderList_;
  std::shared_ptr<void> idle_;
  bool drainWhenIdle_ = false;
  bool wasUnlocked_ = false;
  FolderWatchStates states_;
  Subscription session_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The watch's delays (the defaults; tests give shorter ones).
extern const Provider<WatchTimings> watchTimingsProvider;
// No events unless the root gives the host's channel.
extern const Provider<std::shared_ptr<FolderEventSource>> folderEventSourceProvider;
extern const Provider<std::shared_ptr<FolderWatchController>> folderWatchProvider;

// The root's part: folder events over the host's channels (none: scans stay manual).
std::vector<ProviderOverride> folderWatchRootOverrides(ChannelRegistry* channels);

}  // namespace ombrel::folder_import
