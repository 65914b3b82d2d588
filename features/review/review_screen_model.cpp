/*
 * Drives the review page: one filter index picks the texts QML shows, while the chip and label
 * strings are built from counts held in the model. Opening the page goes through prepare(), which
 * drops the old counts and subscribes to new ones; their callbacks end in the setters. One
 * changed() signal serves every property, so QML reads them all again after any change.
 */
#include "features/review/review_screen_model.h"

#include <QVariantMap>

#include "core/shell/app_root.h"
#include "core/ui/count_format.h"
#include "core/ui/feature_screens.h"
#include "features/diagnostics/failed_uploads/failed_uploads_providers.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel::review {

namespace {

struct FilterTexts {
  const char* name;
  const char* label;
  const char* note;
  const char* emptyTitle;
};

// The position in this table is the filter index: filter_, choose() and the count picked in
// chips() all rely on this order, so a new or moved row needs those changed too.
constexpr FilterTexts kFilters[] = {
    {"guessedDate", "Guessed date", "The app guessed these dates. Select to set or confirm.",
     "No guessed dates"},
    {"noLocation", "No location", "Photos without a place stay off the map.", "Every photo has a location"},
    {"noAlbum", "Not in an album", "", "Every photo is in an album"},
};

}  // namespace

ReviewScreenModel::ReviewScreenModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {}

ReviewScreenModel::~ReviewScreenModel() {
  countsStream_.reset();
  failedSub_.close();
}

void ReviewScreenModel::prepare(const QVariant&) {
  filter_ = 0;
  counts_.reset();
  // The old stream goes before a new one is asked for, so if the read below throws, no earlier
  // stream keeps feeding the counts.
  countsStream_.reset();
  QPointer<ReviewScreenModel> self(this);
  try {
    auto repository = container_.read(timelineRepositoryProvider);
    // The sink checks a guarded pointer, so counts delivered after the model is gone are ignored.
    countsStream_ = repository->watchReviewCounts(
        StreamSink<sync::db::ReviewCounts>{[self](const sync::db::ReviewCounts& counts) {
          if (self) self->setCounts(counts);
        }});
  } catch (...) {
    // No library: the chips carry no counts.
  }
  try {
    // A value that is not there yet counts as 0, which keeps the failed uploads label empty.
    failedSub_ = container_.listen(
        diagnostics::failedUploadCountProvider,
        [this](const AsyncValue<int64_t>& value) { setFailed(value.value().value_or(0)); }, true,
        [](std::exception_ptr) {});
  } catch (...) {
  }
  Q_EMIT changed();
}

QString ReviewScreenModel::filterName() const {
  return QString::fromLatin1(kFilters[filter_].name);
}

QVariantList ReviewScreenModel::chips() const {
  QVariantList out;
  for (int i = 0; i < 3; ++i) {
    std::string label = kFilters[i].label;
    if (counts_) {
      // With counts of 1200, 0 and 7 the chips end in "1,200", "0" and "7"; a zero is still shown,
      // and only unknown counts leave the bare label.
      const int64_t n = i == 0 ? counts_->guessed : i == 1 ? counts_->noLocation : counts_->noAlbum;
      label += "  " + formatCount(n);
    }
    QVariantMap chip;
    chip[QStringLiteral("label")] = QString::fromStdString(label);
    chip[QStringLiteral("selected")] = i == filter_;
    out.push_back(chip);
  }
  return out;
}

QString ReviewScreenModel::note() const {
  return QString::fromLatin1(kFilters[filter_].note);
}

QString ReviewScreenModel::emptyTitle() const {
  return QString::fromLatin1(kFilters[filter_].emptyTitle);
}

QString ReviewScreenModel::nearLabel() const {
  // Unset means not known and shows no number, whereas a known 0 is written out.
  return nearGroups_ ? QString::fromStdString("Near duplicates  " + formatCount(*nearGroups_))
                     : QStringLiteral("Near duplicates");
}

QString ReviewScreenModel::failedLabel() const {
  return failed_ > 0 ? QString::fromStdString("Failed uploads  " + formatCount(failed_)) : QString();
}

void ReviewScreenModel::choose(int filter) {
  // An index outside the table is ignored, since filter_ is used unchecked to read kFilters.
  if (filter < 0 || filter > 2) return;
  filter_ = filter;
  Q_EMIT changed();
}

void ReviewScreenModel::push(const char* location) {
  // An exception from the router stops here, so a tap then simply does nothing.
  try {
    container_.read(routerProvider)->push(location);
  } catch (...) {
  }
}

void ReviewScreenModel::openDuplicates() {
  push("/duplicates");
}

void ReviewScreenModel::openFailedUploads() {
  push("/diagnostics/uploads");
}

void ReviewScreenModel::setCounts(std::optional<sync::db::ReviewCounts> counts) {
  counts_ = counts;
  Q_EMIT changed();
}

void ReviewScreenModel::setFailed(int64_t failed) {
  // An unchanged number sends no signal, which spares QML a rebuild of the chips.
  if (failed == failed_) return;
  failed_ = failed;
  Q_EMIT changed();
}

void ReviewScreenModel::setNearGroups(std::optional<int64_t> groups) {
  nearGroups_ = groups;
  Q_EMIT changed();
}

void registerReviewScreen(ReviewScreenModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("ReviewScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Review/qml/ReviewScreen.qml"));
  // The name must match the one added above, as it ties the model to its page.
  screens.setModel(QStringLiteral("ReviewScreen"), model);
}

}  // namespace ombrel::review
