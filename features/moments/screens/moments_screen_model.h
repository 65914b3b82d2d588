#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <set>

#include "core/container/provider_container.h"
#include "features/calendar/today/on_this_day.h"
#include "features/moments/index/moments_providers.h"

namespace ombrel {

// "1 year ago", "3 years ago".
QString yearsAgoText(int yearsAgo);

// The Suggestions page: the on-this-day years above the moments no album holds yet.
class MomentsScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(QVariantList onThisDay READ onThisDay NOTIFY changed)

 public:
  explicit MomentsScreenModel(ProviderContainer& container, QObject* parent = nullptr);
  ~MomentsScreenModel() override;

  // "loading", "empty", "failed" or "list".
  QString phase() const { return phase_; }
  // Per card: key, title, subtitle, collageIds, tripDays (0 for none), saving.
  QVariantList cards() const;
  // Per year: year, ago, subtitle, coverId, startMs, endMs, title.
  QVariantList onThisDay() const;

  Q_INVOKABLE void dismiss(const QString& key);
  Q_INVOKABLE void save(QObject* context, const QString& key);
  Q_INVOKABLE void retry();
  // Where a card's collage pictures go: one {x, y, width, height} per picture, 2 pixels apart.
  Q_INVOKABLE QVariantList collageTiles(int count, double width, double height) const;

 Q_SIGNALS:
  void changed();

 private:
  ProviderContainer& container_;
  Subscription suggestions_;
  Subscription years_;
  QString phase_ = QStringLiteral("loading");
  MomentViews views_;
  std::vector<OnThisDayYear> onThisDay_;
  std::set<std::string> saving_;
};

}  // namespace ombrel
