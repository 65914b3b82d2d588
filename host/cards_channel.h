#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "core/channel/work_queue.h"
#include "host/file_trash_channel.h"
#include "host/mount_table.h"
#include "host/udisks_blocks.h"

namespace ombrel {

// com.qorv_apps.ombrel/cards: "volumes" lists the mounted memory cards (any local mount with a DCIM
// folder), "grant" asks through the portal's folder chooser, and every change of the mount table is told
// to the app as "changed" (mounted true when a mount came, false when one went or a card got a new label).
// UDisks2 on the system bus, where it runs, gives the labels and UUIDs and hides system disks.
struct CardsPaths {
  std::string mountInfo = "/proc/self/mountinfo";
  std::string byUuid = "/dev/disk/by-uuid";
};

class CardsChannel : public QObject {
 public:
  CardsChannel(ChannelRegistry& registry, QDBusConnection session, CardsPaths paths = {},
               QDBusConnection system = QDBusConnection(QString()));
  ~CardsChannel() override;

  // Reads the table again and tells the app what changed; the notifier calls it on each change.
  void reread();

 private:
  void handle(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
  PortalFolderChooser chooser_;
  CardsPaths paths_;
  QDBusConnection system_;
  UdisksLabelWatch labels_;
  int mountFd_ = -1;
  std::unique_ptr<QSocketNotifier> watch_;
  std::vector<host::MountEntry> mounts_;
  WorkQueue queue_{"cards"};
};

}  // namespace ombrel
