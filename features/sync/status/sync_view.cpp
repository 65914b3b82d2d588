/*
 * Keeps the last status and stream failure, and derives the row and details looks from them in
 * rebuild(), where the setters, refresh() and the constructor all end. QML hears of a change only
 * if one of the two looks differs. Taps go back out through the requestSync seam or the
 * openRequested signal.
 */
#include "features/sync/status/sync_view.h"
#include "core_sync/src/db/tables/devices_g.h"

#include <QVariantMap>

namespace ombrel {

SyncView::SyncView(Seams seams, QObject* parent) : QObject(parent), seams_(std::move(seams)) {
  rebuild();
}

void SyncView::setStatus(const std::optional<SyncStatus>& status) {
  status_ = status;
  rebuild();
}

void SyncView::setStreamFailure(const std::optional<std::string>& sentence) {
  failure_ = sentence;
  rebuild();
}

void SyncView::refresh() {
  rebuild();
}

void SyncView::rebuild() {
  const int64_t now = (seams_.clock ? *seams_.clock : SystemClock::instance()).nowMs();
  auto row = syncRowLook(status_, failure_, now, seams_.problem);
  auto details = syncDetailsLook(status_, now, seams_.problem, seams_.deviceName);
  // Both looks compare by value, so a timer tick that leaves "2 min ago" as it was emits nothing
  // and QML evaluates no binding again.
  if (row == row_ && details == details_) return;
  row_ = std::move(row);
  details_ = std::move(details);
  Q_EMIT changed();
}

QStringList SyncView::smallLines() const {
  QStringList lines;
  for (const auto& line : details_.smallLines)
    lines.append(text(line));
  return lines;
}

QVariantList SyncView::devices() const {
  QVariantList list;
  for (const auto& device : details_.devices)
    list.append(QVariantMap{{QStringLiteral("name"), text(device.name)},
                            {QStringLiteral("batches"), text(device.batches)}});
  return list;
}

void SyncView::rowTapped() {
  // Acts on the look last built, so the tap does what the row on screen offers.
  switch (row_.tap) {
    case SyncRowTap::sync:
      syncNow();
      break;
    case SyncRowTap::open:
      Q_EMIT openRequested();
      break;
    case SyncRowTap::none:
      break;
  }
}

void SyncView::syncNow() {
  if (seams_.requestSync) seams_.requestSync();
}

}  // namespace ombrel
