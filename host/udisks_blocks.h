#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "host/mount_table.h"

namespace ombrel {

// The block devices UDisks2 knows, with their labels, UUIDs and hints; none when it does not answer (not
// installed, no system bus, or a reply of another shape). Blocking: called off the UI thread.
std::optional<std::vector<host::BlockHints>> readUdisksBlocks(QDBusConnection system);

// Tells when UDisks2 reports a new label on any block device.
class UdisksLabelWatch : public QObject {
  Q_OBJECT

 public:
  explicit UdisksLabelWatch(QDBusConnection system, QObject* parent = nullptr);
  ~UdisksLabelWatch() override;

 Q_SIGNALS:
  void relabelled();

 private Q_SLOTS:
  void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  QDBusConnection bus_;
  bool connected_ = false;
};

}  // namespace ombrel
