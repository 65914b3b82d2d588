#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/grid/month_jump.h"

namespace ombrel {

// The jump-to-date dialog's state: the years that hold photos, newest first, the selected one and its
// twelve months with their covers.
class JumpDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList years READ years CONSTANT)
  Q_PROPERTY(int selectedYear READ selectedYear NOTIFY selectedYearChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedYearChanged)
  Q_PROPERTY(QVariantList months READ months NOTIFY selectedYearChanged)

 public:
  using Covers = std::map<int, std::map<int, std::string>>;
  JumpDialogModel(Covers covers, std::optional<YearMonth> current, QObject* parent = nullptr);

  QVariantList years() const;
  int selectedYear() const { return year_; }
  int selectedIndex() const;
  // Per month: month, shortName, label, coverId ("" without photos), highlighted, autofocus.
  QVariantList months() const;

  Q_INVOKABLE void selectYear(int year);
  // Page Up (-1) selects the next newer year, Page Down (+1) the next older one.
  Q_INVOKABLE void stepYear(int delta);
  Q_INVOKABLE QVariantMap pick(int month) const;

  // Sizes for a window: width, tile, height (given the height left after insets) and decode size.
  Q_INVOKABLE QVariantMap sizes(double windowWidth, double usableHeight, double pixelRatio) const;

 Q_SIGNALS:
  void selectedYearChanged();

 private:
  Covers covers_;
  std::vector<int> years_;
  std::optional<YearMonth> current_;
  int year_ = 0;
};

// Shows the dialog over the focused window and answers with the picked month, or none when dismissed.
QCoro::Task<std::optional<YearMonth>> showJumpDialog(JumpDialogModel::Covers covers,
                                                     std::optional<YearMonth> current);

}  // namespace ombrel
