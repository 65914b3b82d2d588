/*
 * Keeps the list of Takeout exports that a search turns up, and at most one review on top of it.
 * refresh() searches on a worker and show() swaps in the result, while open() and the two chooser
 * calls all end in review(), which builds and starts the review. The review goes away through its
 * close callback or closeReview(), and both then search again. Work that ends late tests the
 * shared alive_ flag before it touches the page.
 */
#include "features/takeout/screens/takeout_page_model.h"

#include <QGuiApplication>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/ui/feature_screens.h"
#include "core/ui/size_format.h"
#include "core_base/src/clock.h"

namespace ombrel::takeout {

TakeoutPageModel::TakeoutPageModel(TakeoutPageParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
  if (!parts_.nowMs) parts_.nowMs = [] { return SystemClock::instance().nowMs(); };
  // Coming back to the app lists Downloads again: a download may have finished meanwhile.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) refresh();
  });
}

TakeoutPageModel::~TakeoutPageModel() {
  *alive_ = false;
}

QVariantList TakeoutPageModel::rows() const {
  QVariantList out;
  const int64_t now = parts_.nowMs();
  for (const FoundTakeout& found : found_) {
    std::string subtitle = formatBytes(found.bytes);
    if (parts_.timeLabel) subtitle += ", " + parts_.timeLabel(found.newestMs, now);
    out.push_back(
        QVariantMap{{QStringLiteral("title"), QString::fromStdString(exportTitle(found.paths.size()))},
                    {QStringLiteral("subtitle"), QString::fromStdString(subtitle)}});
  }
  return out;
}

void TakeoutPageModel::show(std::vector<FoundTakeout> found) {
  found_ = std::move(found);
  loading_ = false;
  Q_EMIT changed();
}

void TakeoutPageModel::refresh() {
  if (!parts_.find) {
    show({});
    return;
  }
  // The arguments are copied into the coroutine's frame, so find and the flag last through the
  // wait even if the page is gone. A search that throws leaves found empty, which ends the loading
  // state with an empty list.
  [](TakeoutPageModel* self, std::function<std::vector<FoundTakeout>()> find,
     std::shared_ptr<bool> alive) -> QCoro::Task<> {
    std::vector<FoundTakeout> found;
    try {
      found = co_await onWorker([find] { return find(); });
    } catch (const std::exception&) {
    }
    if (*alive) self->show(std::move(found));
  }(this, parts_.find, alive_);
}

// An empty choice does nothing, and neither does a second one while a review is up, so a late
// answer from the chooser can't replace it.
void TakeoutPageModel::review(std::vector<std::string> paths) {
  if (paths.empty() || !parts_.makeReview || review_) return;
  auto alive = alive_;
  review_ = parts_.makeReview(std::move(paths), [this, alive] {
    // Called from inside the review: it goes once that call has returned.
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
          if (!*alive || !review_) return;
          review_.reset();
          Q_EMIT changed();
          refresh();
        },
        Qt::QueuedConnection);
  });
  if (!review_) return;
  Q_EMIT changed();
  review_->start();
}

// Returns false both with no review and during an import. Otherwise it drops the review at once,
// where the close callback has to queue that step.
bool TakeoutPageModel::closeReview() {
  if (!review_ || !review_->canLeave()) return false;
  review_.reset();
  Q_EMIT changed();
  refresh();
  return true;
}

void TakeoutPageModel::open(int row) {
  if (row < 0 || row >= static_cast<int>(found_.size())) return;
  // review() takes its own copy of the paths, so a refresh that replaces found_ leaves them alone.
  review(found_[size_t(row)].paths);
}

void TakeoutPageModel::choose(bool folders) {
  if (!parts_.choose) return;
  auto alive = alive_;
  parts_.choose(folders, [this, alive](std::vector<std::string> paths) {
    if (*alive) review(std::move(paths));
  });
}

void TakeoutPageModel::openZips() {
  choose(false);
}

void TakeoutPageModel::openFolder() {
  choose(true);
}

void TakeoutPageModel::pageOpened() {
  if (parts_.opened) parts_.opened();
  refresh();
}

void registerTakeoutScreen(TakeoutPageModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("TakeoutScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Takeout/qml/TakeoutScreen.qml"));
  screens.setModel(QStringLiteral("TakeoutScreen"), model);
}

}  // namespace ombrel::takeout
