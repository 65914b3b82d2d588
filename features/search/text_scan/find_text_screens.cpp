/*
 * Registers the find-text row at static initialisation, then joins its view to the live providers.
 * Provider changes, provider errors and scanner status all lead to follow(), which reads the whole
 * state again and hands it to the view.
 */
#include "features/search/text_scan/find_text_screens.h"

#include "core/ui/feature_screens.h"
#include "features/search/text_scan/text_scan_providers.h"

namespace ombrel::search {
namespace {

const bool kFindTextRowRegistered = [] {
  FeatureScreens::instance().add(QString::fromLatin1(kFindTextRowScreen),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/TextScan/qml/FindTextRow.qml"));
  return true;
}();

}  // namespace

FindTextScreens::FindTextScreens(ProviderContainer& container) : container_(container) {
  (void)kFindTextRowRegistered;
  ProviderContainer* box = &container;
  FindTextView::Actions actions;
  actions.setOn = [box](bool on) {
    // The lambda takes box and on as parameters because they are copied into the coroutine frame,
    // while captures would die with the closure at the first suspension.
    [](ProviderContainer* box, bool on) -> QCoro::Task<> {
      try {
        // The row asked before switching on.
        co_await switchFindText(*box, on, []() -> QCoro::Task<bool> { co_return true; });
      } catch (const std::exception&) {
        // The switch keeps showing the stored state.
      }
    }(box, on);
  };
  actions.retry = [box] {
    try {
      if (auto scanner = box->read(textScannerProvider)) scanner->retry();
    } catch (const std::exception&) {
    }
  };
  view_ = std::make_unique<FindTextView>(std::move(actions));
  // The delivered value is ignored, since follow() reads all the sources itself.
  auto refollow = [this](const auto&) { follow(); };
  auto onError = [this](std::exception_ptr) { follow(); };
  scanner_ = container_.listen(textScannerProvider, refollow, true, onError);
  counts_ = container_.listen(textScanCountsProvider, refollow, true, onError);
  enabled_ = container_.listen(textScanEnabledProvider, refollow, true, onError);
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindTextRowScreen), view_.get());
}

FindTextScreens::~FindTextScreens() {
  // The model is withdrawn first because view_ is destroyed after this body.
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindTextRowScreen), nullptr);
  scanner_.close();
  counts_.close();
  enabled_.close();
  status_.reset();
}

void FindTextScreens::follow() {
  // These start empty, and a read that throws leaves them so, which the view receives as not
  // available.
  std::shared_ptr<TextScanner> scanner;
  std::optional<TextScanCounts> counts;
  std::optional<bool> enabled;
  try {
    scanner = container_.read(textScannerProvider);
  } catch (const std::exception&) {
  }
  try {
    counts = container_.notifier(textScanCountsProvider).state().value();
    enabled = container_.notifier(textScanEnabledProvider).state().value();
  } catch (const std::exception&) {
  }
  if (scanner != watched_) {
    // Set before watch(), so a callback made during that call finds the scanner unchanged and does
    // not subscribe again.
    watched_ = scanner;
    status_ = scanner ? scanner->watch([this](const TextScanStatus&) { follow(); }) : nullptr;
  }
  view_->show(enabled, scanner != nullptr, scanner ? scanner->status() : ScanStatus{}, counts);
}

}  // namespace ombrel::search
