/*
 * Builds the section's model over the app's providers. A change of the volumes, the records or the
 * import runs the same refresh, which pushes all three current values into the model; a started
 * import goes the other way, from the model's callback to the import controller.
 */
#include "features/camera/cable/screens/cards_section_wiring.h"

#include <QPointer>

#include "core_base/src/clock.h"
#include "features/camera/cable/card_wiring.h"

namespace ombrel::camera {

std::unique_ptr<CardsSectionModel> liveCardsSection(ProviderContainer& container, QObject* parent) {
  auto import = container.read(cardImportProvider);
  auto records = container.read(cardRecordsProvider);
  auto volumes = container.read(cardVolumesProvider);
  std::weak_ptr<CardImportController> weakImport = import;
  auto model = std::make_unique<CardsSectionModel>(
      [weakImport](CardVolume volume, CardCopyConfirm confirm) {
        if (auto controller = weakImport.lock())
          controller->importCard(std::move(volume), std::move(confirm));
      },
      [] { return SystemClock::instance().nowMs(); }, parent);
  CardsSectionModel* raw = model.get();
  // The section holds the three for as long as it lives.
  auto refresh = [raw, import, records, volumes] {
    raw->setInputs(volumes->volumes(), records->value().value_or(CardRecords{}), import->state());
  };
  // With the model as context object, the connections end when it is destroyed, so refresh cannot
  // run on a dangling raw pointer.
  QObject::connect(volumes.get(), &CardVolumesNotifier::volumesChanged, raw, refresh);
  QObject::connect(records.get(), &CardRecordsNotifier::changed, raw, refresh);
  QObject::connect(import.get(), &CardImportController::stateChanged, raw, refresh);
  // Fills the rows without waiting for a signal; records that are not loaded yet count as empty.
  refresh();
  // The records are read on first use.
  [](std::shared_ptr<CardRecordsNotifier> records) -> QCoro::Task<> { co_await records->records(); }(records);
  return model;
}

}  // namespace ombrel::camera
