/*
 * Keeps the list of mounted cards in step with the host and passes arrivals on to the import
 * controller. Building empties the list and installs the host's handler; each "changed" call then
 * starts a refresh, which takes a ticket, waits for the host and publishes only if no later
 * refresh has begun. An announcement still owed is kept in announceFrom_, outside the single
 * refresh, so it survives being overtaken.
 */
#include "features/camera/cable/card_volumes.h"

#include <QTimer>

#include <algorithm>
#include <set>

#include "core/log/log.h"
#include "core/startup/foreground_hold.h"

namespace ombrel::camera {

namespace {

const ScopedLog kVolumesLog("camera.card");

}  // namespace

std::vector<CardVolume> cardVolumesFromAnswer(const ChannelValue& answer) {
  std::vector<CardVolume> volumes;
  const ChannelList* list = answer.list();
  if (!list) return volumes;
  for (const ChannelValue& item : *list) {
    const ChannelArgs entry(item);
    auto path = entry.text("path");
    if (!path) continue;
    volumes.push_back(makeCardVolume(std::move(*path), entry.text("name"), entry.text("uuid")));
  }
  return volumes;
}

CardChannel::CardChannel(ChannelRegistry& registry)
    : channel_(registry, channelName(kCardsChannel), ChannelSide::App) {}

QCoro::Task<std::vector<CardVolume>> CardChannel::volumes() {
  const ChannelReply reply = co_await channel_.call("volumes");
  if (!reply.isSuccess()) co_return std::vector<CardVolume>{};
  co_return cardVolumesFromAnswer(reply.value());
}

QCoro::Task<std::optional<std::string>> CardChannel::grant(std::string dcim, std::string name) {
  ChannelMap arguments{{"path", dcim},
                       {"prompt", "Allow"},
                       {"message", "Ombrel reads the photos and videos in the DCIM folder of " + name +
                                       ". Nothing on it changes."}};
  // The lambda holds a raw pointer, so this CardChannel must live until the host has answered.
  MethodChannel* channel = &channel_;
  const ChannelReply reply = co_await ForegroundHold::instance().run(
      [channel, arguments = ChannelValue(std::move(arguments))]() -> QCoro::Task<ChannelReply> {
        co_return co_await channel->call("grant", arguments);
      });
  // A successful answer without a text also counts as no grant.
  if (!reply.isSuccess() || !reply.value().text()) co_return std::nullopt;
  co_return *reply.value().text();
}

CardVolumesNotifier::CardVolumesNotifier(ChannelRegistry& registry, QPointer<CardImportController> import,
                                         QObject* parent)
    : QObject(parent), channel_(registry), import_(std::move(import)) {}

CardVolumesNotifier::~CardVolumesNotifier() {
  channel_.channel().setCallHandler({});
}

void CardVolumesNotifier::build() {
  // Makes refreshes still waiting from before the build stale, so their answers cannot refill the
  // emptied list. Announcements they owed are dropped with them.
  tickets_.reset();
  announceFrom_.reset();
  if (!volumes_.empty()) {
    volumes_.clear();
    Q_EMIT volumesChanged();
  }
  QPointer<CardVolumesNotifier> self(this);
  channel_.channel().setCallHandler([self](const MethodCall& call, const ChannelResult& result) {
    if (!self || call.method != "changed") {
      result.success();
      return;
    }
    // A missing "mounted" counts as false: the list is refreshed, but nothing is announced.
    const bool mounted = ChannelArgs(call.arguments).boolean("mounted").value_or(false);
    result.success();
    self->refresh(mounted);
  });
  // Runs from the event loop after build has returned; with `this` as context the timer does
  // nothing once the object is gone.
  QTimer::singleShot(0, this, [this]() { refresh(false); });
}

QCoro::Task<> CardVolumesNotifier::refresh(bool announce) {
  QPointer<CardVolumesNotifier> self(this);
  const uint64_t ticket = tickets_.start();
  // An older snapshot is kept. With A listed, a mount of B stores {A}; if a second change
  // overtakes that refresh, the later one still compares with {A} and announces B.
  if (announce && !announceFrom_) {
    announceFrom_.emplace();
    for (const auto& volume : volumes_)
      announceFrom_->insert(volume.uuid);
  }
  std::vector<CardVolume> now = co_await channel_.volumes();
  // Built again, gone, or overtaken by a later refresh: that one publishes, and announces what this one
  // owed (a mount that a rename or an unmount elsewhere follows at once still gets its toast).
  if (!self || !tickets_.isNewest(ticket)) co_return;
  if (now != volumes_) {
    volumes_ = now;
    Q_EMIT volumesChanged();
  }
  std::vector<std::string> uuids;
  for (const auto& volume : now)
    uuids.push_back(volume.uuid);
  // Runs on every published refresh, even with an unchanged list, and before the announcements, so
  // the controller knows the mounted cards first.
  if (import_) import_->volumesNow(uuids);
  if (!announceFrom_) co_return;
  // Taken out before the loop, so a refresh started during an announcement makes its own snapshot.
  // The reset is needed because a moved-from optional still holds a value.
  const std::set<std::string> known = std::move(*announceFrom_);
  announceFrom_.reset();
  for (const auto& volume : now) {
    if (known.count(volume.uuid)) continue;
    kVolumesLog.i("a card came in");
    if (import_) import_->announceCard(volume);
  }
}

}  // namespace ombrel::camera
