/*
 * Joins the stored face-scan switch and the scan's own line under one changed signal for the
 * settings row, and hands a flip of the switch to the current scanner.
 */
#include "features/people/screens/find_faces_row.h"

#include <QPointer>

#include "features/people/providers/people_providers.h"

namespace ombrel {

FindFacesRowModel::FindFacesRowModel(ProviderContainer& container, const Clock& clock, QObject* parent)
    : QObject(parent), container_(container), line_(container, clock) {
  connect(&line_, &FaceScanBannerView::changed, this, &FindFacesRowModel::changed);
  QPointer<FindFacesRowModel> self(this);
  enabledHeld_ = container.listen(
      faceScanEnabledProvider,
      [self](const AsyncValue<bool>& value) {
        if (!self) return;
        self->on_ = value.value();
        Q_EMIT self->changed();
      },
      true);
}

void FindFacesRowModel::switchTo(bool on) {
  std::shared_ptr<FaceScanner> scanner;
  try {
    scanner = container_.read(faceScannerProvider);
  } catch (const std::exception&) {
    // No library open: no scanner to switch.
  }
  // on_ stays as it was here: switchOn() turns only when the listened provider reports a value.
  if (scanner) scanner->setEnabled(on);
}

}  // namespace ombrel
