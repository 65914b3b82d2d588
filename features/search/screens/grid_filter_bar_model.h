#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/calendar/days/capture_day.h"
#include "features/search/facets/grid_facets.h"
#include "features/search/screens/filter_bar_kernel.h"

namespace ombrel {

// The state of one grid filter bar: it reads its grid base's facets once, offers the chips that would
// change the grid and reports each change as new filters; the grid owns the filters and hands them back
// with setFilters. Sheets are asked for through signals and answered with the choose invokables.
class GridFilterBarModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the grid that shows the bar")
  // "reading", "failed", "chips" or "nothing".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

 public:
  struct Options {
    std::shared_ptr<sync::db::LibraryDb> db;
    GridBase base;
    // The library's stores; may throw (a locked library reads as one store).
    std::function<FilterStores()> stores;
    std::function<void(const SearchFilters&)> onChanged;
    // Calls back whenever the store list may have changed, for as long as the handle lives: the bar
    // reads its stores again then, since the list may not have loaded when the bar opened.
    std::function<std::shared_ptr<void>(std::function<void()>)> followStores;
  };
  GridFilterBarModel(Options options, SearchFilters filters, QObject* parent = nullptr);

  QString phase() const;
  QVariantList chips() const;
  const std::vector<FilterChip>& offered() const { return chips_; }
  const SearchFilters& filters() const { return filters_; }
  void setFilters(const SearchFilters& filters);

  // A chip's press: toggles, or asks for its sheet.
  Q_INVOKABLE void press(int index);
  Q_INVOKABLE void clear(int index);
  // The option sheet's row (-1 for the any-row) of the sheet it asked for.
  Q_INVOKABLE void choose(const QString& sheet, int row);
  Q_INVOKABLE void chooseYear(int year);
  Q_INVOKABLE void clearDates();
  // The date sheet's "Pick a range": asks for the range picker.
  Q_INVOKABLE void pickRange();
  Q_INVOKABLE void pickedRange(const QDate& first, const QDate& last);

 Q_SIGNALS:
  void changed();
  // rows: maps of label, count (text), detail, dot (a store colour index or -1), selected.
  void choiceSheetRequested(const QString& sheet, const QString& title, const QString& anyLabel,
                            bool anySelected, const QVariantList& rows, const QString& emptyText);
  // years: maps of year and selected.
  void dateSheetRequested(const QVariantList& years, bool canClear);
  void rangePickerRequested(const QDate& first, const QDate& last, const QDate& initialStart,
                            const QDate& initialEnd);

 private:
  void read();
  // False when the store list failed.
  bool readStores();
  void readFacets();
  void storesChanged();
  void offer();
  void change(const SearchFilters& filters);

  Options options_;
  SearchFilters filters_;
  FilterStores stores_;
  std::optional<GridFacets> facets_;
  bool failed_ = false;
  std::vector<FilterChip> chips_;
  // Only the latest facets read counts: an earlier one was for other stores.
  int facetsRead_ = 0;
  std::shared_ptr<void> storesFollow_;
};

QVariantList optionRowsForQml(const std::vector<FilterOptionRow>& rows);
QDate qdateOf(const CivilDate& day);
CivilDate dayOf(const QDate& date);

}  // namespace ombrel
