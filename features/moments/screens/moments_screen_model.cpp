/*
 * Feeds the suggestions page from two providers, one for moments and one for the on-this-day
 * years. Their listeners store the latest values and emit changed, upon which the page reads
 * phase, cards and onThisDay again. Cards carry a key made by momentKey, and the page hands that
 * key back to dismiss or save. Neither removes a card itself: it goes when the suggestions
 * provider delivers a new list.
 */
#include "features/moments/screens/moments_screen_model.h"

#include <QPointer>

#include "core/ui/toast_state.h"
#include "features/calendar/today/on_this_day_provider.h"
#include "features/library/actions/count_text.h"
#include "features/moments/clustering/collage_layout.h"
#include "features/moments/screens/moment_album.h"

namespace ombrel {

namespace {

// With a place the title is the place, so the dates go here. Without one the title already shows
// the dates and only the count is left, as in "23 items".
QString cardSubtitle(const MomentView& view) {
  const std::string items = itemsText(static_cast<int64_t>(view.moment.fileIds.size()));
  return QString::fromStdString(view.place ? view.dates + " \u00b7 " + items : items);
}

}  // namespace

QString yearsAgoText(int yearsAgo) {
  return yearsAgo == 1 ? QStringLiteral("1 year ago")
                       : QString::number(yearsAgo) + QStringLiteral(" years ago");
}

MomentsScreenModel::MomentsScreenModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  // The final true delivers the current value during construction, so phase is already right when
  // the constructor returns.
  suggestions_ = container_.listen(
      suggestedMomentsProvider,
      [this](const AsyncValue<MomentViews>& value) {
        // The error is tested first, so a failure shows even if the value still holds an older
        // list. Neither this branch nor the loading one clears views_, so cards keeps returning
        // the last good list.
        if (value.hasError()) {
          phase_ = QStringLiteral("failed");
        } else if (value.isLoading() || !value.value() || !*value.value()) {
          phase_ = QStringLiteral("loading");
        } else {
          views_ = *value.value();
          phase_ = views_->empty() ? QStringLiteral("empty") : QStringLiteral("list");
        }
        Q_EMIT changed();
      },
      true);
  years_ = container_.listen(
      onThisDayProvider,
      [this](const AsyncValue<std::vector<OnThisDayYear>>& value) {
        // Loading and failure both come out as no years; this part has no phase of its own.
        onThisDay_ = value.value() ? *value.value() : std::vector<OnThisDayYear>{};
        Q_EMIT changed();
      },
      true);
}

// Both callbacks capture this, so they are closed before the members they write to are destroyed.
MomentsScreenModel::~MomentsScreenModel() {
  suggestions_.close();
  years_.close();
}

QVariantList MomentsScreenModel::cards() const {
  QVariantList list;
  if (!views_) return list;
  for (const MomentView& view : *views_) {
    QStringList collage;
    for (const auto& id : view.collageIds)
      collage.append(QString::fromStdString(id));
    const std::string key = momentKey(view.moment);
    QStringList ids;
    for (const auto& id : view.moment.fileIds)
      ids.append(QString::fromStdString(id));
    // Trip days count both ends: startDay 0 and endDay 2 give 3. The value 0 means the moment
    // isn't a trip.
    list.append(QVariantMap{
        {"key", QString::fromStdString(key)},
        {"title", QString::fromStdString(view.place ? view.title : view.dates)},
        {"subtitle", cardSubtitle(view)},
        {"collageIds", collage},
        {"tripDays",
         view.moment.isTrip ? static_cast<int>(view.moment.endDay - view.moment.startDay + 1) : 0},
        {"saving", saving_.count(key) > 0},
        {"ids", ids},
        {"gridTitle", QString::fromStdString(view.title)}});
  }
  return list;
}

QVariantList MomentsScreenModel::onThisDay() const {
  QVariantList list;
  for (const OnThisDayYear& year : onThisDay_) {
    list.append(QVariantMap{{"year", year.year},
                            {"ago", yearsAgoText(year.yearsAgo)},
                            {"subtitle", QString::number(year.year) + QStringLiteral(" \u00b7 ") +
                                             QString::fromStdString(itemsText(year.count))},
                            {"coverId", QString::fromStdString(year.coverId)},
                            {"startMs", QVariant::fromValue<qint64>(year.startMs)},
                            {"endMs", QVariant::fromValue<qint64>(year.endMs)},
                            {"title", QString::fromStdString(onThisDayTitle(year))}});
  }
  return list;
}

void MomentsScreenModel::dismiss(const QString& key) {
  // The coroutine and the Undo action hold the container rather than the model, so Undo doesn't
  // depend on the model still existing. The container has to outlive the toast.
  ProviderContainer* container = &container_;
  const std::string text = key.toStdString();
  [](ProviderContainer* container, std::string key) -> QCoro::Task<> {
    // The toast comes after the dismissal has completed, so Undo has something to take back.
    co_await dismissMomentKey(*container, key);
    showToast("Dismissed", ToastAction{"Undo", [container, key] {
                                         [](ProviderContainer* c, std::string k) -> QCoro::Task<> {
                                           co_await undismissMomentKey(*c, k);
                                         }(container, key);
                                       }});
  }(container, text);
}

void MomentsScreenModel::save(QObject* context, const QString& key) {
  if (!views_) return;
  const std::string text = key.toStdString();
  // A second press while the same moment is being saved does nothing, which prevents two albums
  // from one card.
  if (saving_.count(text)) return;
  for (const MomentView& view : *views_) {
    if (momentKey(view.moment) != text) continue;
    // Marked before the coroutine starts, so the card shows as saving while the name is still
    // being asked for.
    saving_.insert(text);
    Q_EMIT changed();
    // The page's model may be destroyed while the dialog or the save is pending; the QPointer then
    // turns null and the last step is skipped. The view is passed by value for the same reason.
    QPointer<MomentsScreenModel> self = this;
    [](QPointer<MomentsScreenModel> self, QObject* context, ProviderContainer* container, MomentView view,
       std::string key) -> QCoro::Task<> {
      try {
        co_await saveMomentAsAlbum(context, *container, view);
      } catch (...) {
        // The save reports its own failures; the card only gives its buttons back.
      }
      // Reached after success, cancellation and failure alike, so the key can't stay stuck in
      // saving_.
      if (self) {
        self->saving_.erase(key);
        Q_EMIT self->changed();
      }
    }(self, context, &container_, view, text);
    return;
  }
}

void MomentsScreenModel::retry() {
  // The stamps loaded and clustered again; the names follow.
  container_.invalidate(momentClustersProvider);
}

QVariantList MomentsScreenModel::collageTiles(int count, double width, double height) const {
  QVariantList list;
  // The namespace is spelled out because the member function of the same name would otherwise hide
  // the free one.
  for (const CollageTile& tile : ombrel::collageTiles(count, width, height))
    list.append(QVariantMap{{QStringLiteral("x"), tile.x},
                            {QStringLiteral("y"), tile.y},
                            {QStringLiteral("width"), tile.width},
                            {QStringLiteral("height"), tile.height}});
  return list;
}

}  // namespace ombrel
