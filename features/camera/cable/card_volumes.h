#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "features/camera/cable/card_import.h"
#include "features/camera/cable/card_volume.h"

// The host's cards channel and the list of the cards mounted now.
namespace ombrel::camera {

inline constexpr const char* kCardsChannel = "cards";

// The volumes of a "volumes" answer, in the host's order: maps without a text "path" are skipped.
std::vector<CardVolume> cardVolumesFromAnswer(const ChannelValue& answer);

class CardChannel {
 public:
  explicit CardChannel(ChannelRegistry& registry);

  MethodChannel& channel() { return channel_; }
  // Empty without a host, on an error answer or on no answer.
  QCoro::Task<std::vector<CardVolume>> volumes();
  // The folder the owner allowed; none when the panel was dismissed, the host has no such channel or fails.
  QCoro::Task<std::optional<std::string>> grant(std::string dcim, std::string name);

 private:
  MethodChannel channel_;
};

// The mounted cards. The list starts empty at each build (start, unlock, lock) and is filled by the refresh
// the build schedules; the host's "changed" calls refresh it again. Overlapping refreshes publish only the
// newest one's answer, so a quick mount and unmount cannot end on a list that shows a card that is gone;
// a mount's announcement passes to the refresh that overtakes it, against the list its own one started from.
class CardVolumesNotifier : public QObject {
  Q_OBJECT

 public:
  CardVolumesNotifier(ChannelRegistry& registry, QPointer<CardImportController> import,
                      QObject* parent = nullptr);
  ~CardVolumesNotifier() override;

  const std::vector<CardVolume>& volumes() const { return volumes_; }
  // Empties the list, installs the host's handler and schedules a refresh that announces nothing.
  void build();
  QCoro::Task<> refresh(bool announce = false);

 Q_SIGNALS:
  void volumesChanged();

 private:
  CardChannel channel_;
  QPointer<CardImportController> import_;
  std::vector<CardVolume> volumes_;
  RefreshTickets tickets_;
  // The cards listed when the oldest refresh still owed an announcement started.
  std::optional<std::set<std::string>> announceFrom_;
};

}  // namespace ombrel::camera
