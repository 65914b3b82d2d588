/*
 * Joins the content-search row to the provider container. Provider changes and the scanner's own
 * watch lead to follow(), which reads the whole state afresh and pushes it into the view. In the
 * other direction the view's seams start flows through run(), and those act on the container
 * through ContainerContentSearchOps and put their questions back to the view. Provider reads that
 * throw become a null, false or empty value, so the row can exist before its providers are ready.
 */
#include "features/clip/screens/content_search_screens.h"

#include "core/ui/feature_screens.h"
#include "core_sync/src/db/tables/files_g.h"
#include "features/clip/providers/clip_providers.h"

namespace ombrel {
namespace {

// Runs during static initialisation, so the row's QML address is registered before any
// ContentSearchScreens object is made.
const bool kContentSearchRowRegistered = [] {
  FeatureScreens::instance().add(QString::fromLatin1(kContentSearchRowScreen),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Clip/qml/ContentSearchRow.qml"));
  return true;
}();

// Gives the provider's latest value, or none both while it has no value and when reading it
// throws. The return type is taken from the state's own optional, so one helper serves providers
// of different types.
template <typename P>
auto latestOf(ProviderContainer& container, const P& provider) -> std::optional<
    typename std::decay_t<decltype(container.notifier(provider).state().value())>::value_type> {
  try {
    return container.notifier(provider).state().value();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<ClipModelFiles> ContainerContentSearchOps::files() {
  try {
    return container_.read(clipModelsOrNullProvider);
  } catch (const std::exception&) {
    return nullptr;
  }
}

ClipModelStatus ContainerContentSearchOps::status() {
  if (auto latest = latestOf(container_, clipModelStatusProvider)) return *latest;
  auto model = files();
  return model ? model->status() : ClipModelStatus{};
}

int64_t ContainerContentSearchOps::bytesOf(const ClipParts& parts) {
  auto model = files();
  return model ? model->bytesOf(parts) : 0;
}

bool ContainerContentSearchOps::onPhone() {
  try {
    return container_.read(clipOnPhoneProvider);
  } catch (const std::exception&) {
    return false;
  }
}

bool ContainerContentSearchOps::scansHere() {
  return latestOf(container_, clipScanHereProvider).value_or(false);
}

QCoro::Task<bool> ContainerContentSearchOps::confirm(std::string title, std::string text,
                                                     std::string confirmLabel) {
  // The pointer clears itself when the view is destroyed; a question asked after that counts as
  // refused.
  if (!view_) co_return false;
  co_return co_await view_->confirm(std::move(title), std::move(text), std::move(confirmLabel));
}

QCoro::Task<std::optional<bool>> ContainerContentSearchOps::choose(std::string title, std::string note,
                                                                   std::vector<ClipChoice> choices) {
  if (!view_) co_return std::nullopt;
  co_return co_await view_->choose(std::move(title), std::move(note), std::move(choices));
}

QCoro::Task<void> ContainerContentSearchOps::setSearchOn(bool on) {
  return setClipSearchOn(container_, on);
}

QCoro::Task<void> ContainerContentSearchOps::setScanHere(bool on) {
  return setClipScanHere(container_, on);
}

// The lambda captures nothing and takes its data as parameters, because a coroutine keeps its
// parameters in its frame, while captures would go with the temporary lambda at the end of the
// statement.
void ContainerContentSearchOps::startDownload(ClipParts parts) {
  // Runs on by itself; its end shows in the status.
  [](ProviderContainer* box, ClipParts parts) -> QCoro::Task<> {
    co_await downloadClipModel(*box, std::move(parts));
  }(&container_, std::move(parts));
}

QCoro::Task<void> ContainerContentSearchOps::cancelDownload() {
  if (auto model = files()) co_await model->cancel();
}

QCoro::Task<void> ContainerContentSearchOps::remove(ClipParts parts) {
  return removeClipModel(files(), std::move(parts));
}

ContentSearchScreens::ContentSearchScreens(ProviderContainer& container) : container_(container) {
  (void)kContentSearchRowRegistered;
  ContentSearchView::Seams seams;
  seams.toggle = [this](bool on) { run(on ? &switchContentSearchOn : &switchContentSearchOff); };
  // Looks up ops_ when pressed, not when the seam is built: at this point ops_ is still null, as
  // it needs the view that these seams go into.
  seams.download = [this] {
    auto ops = ops_;
    ops->startDownload(clipNeededParts(ops->onPhone(), ops->scansHere()));
  };
  seams.cancel = [this] { run(&cancelContentDownload); };
  seams.retryScan = [this] {
    if (watched_) watched_->retry();
  };
  view_ = std::make_unique<ContentSearchView>(std::move(seams));
  ops_ = std::make_shared<ContainerContentSearchOps>(container, view_.get());
  // A generic lambda, so the same callback fits listeners whose values have different types.
  // follow() uses both view_ and ops_, so the two are created before the first listen call.
  auto refollow = [this](const auto&) { follow(); };
  auto onError = [this](std::exception_ptr) { follow(); };
  files_ = container_.listen(clipModelsOrNullProvider, refollow, true, onError);
  status_ = container_.listen(clipModelStatusProvider, refollow, true, onError);
  on_ = container_.listen(clipSearchOnProvider, refollow, true, onError);
  here_ = container_.listen(clipScanHereProvider, refollow, true, onError);
  scanner_ = container_.listen(clipScannerProvider, refollow, true, onError);
  counts_ = container_.listen(clipScanCountsProvider, refollow, true, onError);
  FeatureScreens::instance().setModel(QString::fromLatin1(kContentSearchRowScreen), view_.get());
}

ContentSearchScreens::~ContentSearchScreens() {
  // Takes the view out of the registry first, so the registry is not left with a pointer to a
  // destroyed object.
  FeatureScreens::instance().setModel(QString::fromLatin1(kContentSearchRowScreen), nullptr);
  files_.close();
  status_.close();
  on_.close();
  here_.close();
  scanner_.close();
  counts_.close();
  // The watch calls follow(), which writes to the view, so it is dropped before the view.
  // Destroying the view then answers an open question with nothing and lets its flow finish.
  scanWatch_.reset();
  view_.reset();
}

// The flow gets the ops by reference, so the surrounding coroutine holds a shared_ptr to them in
// its frame until the flow ends.
void ContentSearchScreens::run(QCoro::Task<void> (*flow)(ContentSearchOps&)) {
  // The ops outlive the screens for as long as a flow runs.
  [](std::shared_ptr<ContainerContentSearchOps> ops,
     QCoro::Task<void> (*flow)(ContentSearchOps&)) -> QCoro::Task<> {
    try {
      co_await flow(*ops);
    } catch (const std::exception&) {
      // The switch keeps showing the stored state.
    }
  }(ops_, flow);
}

void ContentSearchScreens::follow() {
  auto files = ops_->hasModelFiles();
  std::shared_ptr<ClipScanner> scanner;
  try {
    scanner = container_.read(clipScannerProvider);
  } catch (const std::exception&) {
  }
  // Subscribes only when the scanner object changes. watched_ is set before watch(), so a callback
  // that arrives at once finds them equal and does not subscribe again.
  if (scanner != watched_) {
    watched_ = scanner;
    scanWatch_ = scanner ? scanner->watch([this] { follow(); }) : nullptr;
  }
  bool phone = ops_->onPhone();
  // Without a stored value a computer counts as scanning here and a phone does not.
  bool here = latestOf(container_, clipScanHereProvider).value_or(!phone);
  view_->setModelFiles(files);
  view_->setOn(latestOf(container_, clipSearchOnProvider));
  view_->setStatus(ops_->status());
  view_->setNeeded(clipNeededParts(phone, here));
  view_->setScanLine(clipScanLine(scanner ? std::optional<ClipScanStatus>(scanner->status()) : std::nullopt,
                                  scanner ? scanner->scansHere() : here, scanner ? scanner->skipped() : 0,
                                  latestOf(container_, clipScanCountsProvider)));
}

}  // namespace ombrel
