/*
 * Holds what the storage page shows and passes its taps on. Values come in through the set
 * methods, which the wiring calls from its provider listeners, and QML reads them back through
 * properties that share the one changed signal. The invokables are the way back from QML: they
 * take positions, years and widths, and what needs the rest of the app goes out through the
 * functions in StorageDetailsActions.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/settings/storage/storage_charts.h"
#include "features/settings/storage/storage_providers.h"

// The storage page's state for QML: every text and figure comes from the kernels; QML lays them out.
namespace ombrel::settings::storage {

struct StorageDetailsActions {
  std::function<void(const std::string& route)> push;
  std::function<void(int64_t year)> openYear;
  std::function<void(SizeKind kind)> openLargest;
  // The model of a new "Largest files" page; the page owns it.
  std::function<QObject*(SizeKind kind)> makeLargest;
  // The index is a position in ids, and the viewer gets the same list as its scope, so both must
  // come from one list.
  std::function<void(const std::vector<std::string>& ids, int index)> openViewer;
  std::function<void()> tryAgain;
  std::function<void()> clearCache;
  std::function<void()> addStore;
  // A capture's date as the page writes it.
  std::function<std::string(const sync::db::CaptureEdge&)> formatEdge;
  std::function<std::string(const sync::db::LargeFile&)> describeFile;
  // The page is shown (true) or left: its watched values live only while it is shown.
  std::function<void(bool)> shown;
};

class StorageDetailsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(QString countsText READ countsText NOTIFY changed)
  Q_PROPERTY(QString barLabel READ barLabel NOTIFY changed)
  Q_PROPERTY(QVariantList parts READ parts NOTIFY changed)
  Q_PROPERTY(QVariantList years READ years NOTIFY changed)
  Q_PROPERTY(QVariantMap readout READ readout NOTIFY changed)
  Q_PROPERTY(QString gridTop READ gridTop NOTIFY changed)
  Q_PROPERTY(QString gridMiddle READ gridMiddle NOTIFY changed)
  Q_PROPERTY(QString undatedText READ undatedText NOTIFY changed)
  Q_PROPERTY(QVariantList ranks READ ranks NOTIFY changed)
  Q_PROPERTY(QString foldText READ foldText NOTIFY changed)
  Q_PROPERTY(QVariantList largest READ largest NOTIFY changed)
  Q_PROPERTY(QVariantList makeRoom READ makeRoom NOTIFY changed)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
  Q_PROPERTY(QString thumbnailCache READ thumbnailCache NOTIFY changed)
  Q_PROPERTY(QString originalsCache READ originalsCache NOTIFY changed)
  // The clear-cache question's text, with the sizes first when they are known.
  Q_PROPERTY(QString clearCacheText READ clearCacheText NOTIFY changed)
  Q_PROPERTY(QVariantMap freeUp READ freeUp NOTIFY changed)

 public:
  // The wiring holds the model in a unique_ptr and passes no parent; a parent would be a second
  // owner that deletes it too.
  explicit StorageDetailsModel(StorageDetailsActions actions, QObject* parent = nullptr);

  // The last view stays shown while a new one loads and after a later run failed.
  void setView(const StorageView& view);
  void setError(const std::string& text);
  // Zero or less leaves the near duplicates row out of makeRoomRows.
  void setNearGroups(int64_t groups);
  // None stands both for no qualifying folder and for a figure that is not there yet. Folders with
  // 0 bytes are a value of their own and get their own text from freeUpSpaceRow.
  void setFreeable(const std::optional<FreeableFolders>& freeable);
  void setHomeRows(std::vector<FigureRow> rows);
  // Each size is none while it is unknown, which is not the same as a cache of 0 bytes.
  void setCacheUsage(std::optional<int64_t> thumbnailBytes, std::optional<int64_t> originalBytes);

  QString state() const;
  QString errorText() const { return errorText_; }
  QString totalText() const;
  QString countsText() const;
  QString barLabel() const;
  QVariantList parts() const;
  QVariantList years() const;
  QVariantMap readout() const;
  QString gridTop() const;
  QString gridMiddle() const;
  QString undatedText() const;
  QVariantList ranks() const;
  QString foldText() const;
  QVariantList largest() const;
  QVariantList makeRoom() const;
  QVariantList facts() const;
  QString thumbnailCache() const { return thumbnailCache_; }
  QString originalsCache() const { return originalsCache_; }
  QString clearCacheText() const;
  QVariantMap freeUp() const;

  // The widths are arguments because QML knows the layout. A binding that calls an invokable runs
  // again when its arguments change, not on the changed signal, so it must also read a property to
  // follow new data.
  Q_INVOKABLE QVariantList segmentWidths(double width) const;
  Q_INVOKABLE QVariantMap column(int index, double columnWidth) const;
  Q_INVOKABLE double columnWidth(double plotWidth) const;
  Q_INVOKABLE int axisStep(double columnWidth, double labelWidth) const;
  Q_INVOKABLE int scrubIndex(double x, double columnWidth) const;
  Q_INVOKABLE QVariantMap rankBar(int index, double width) const;
  Q_INVOKABLE QString colorOf(const QString& role, bool dark) const;
  Q_INVOKABLE void selectYear(int year);
  Q_INVOKABLE void tapYear(int year);
  Q_INVOKABLE void openShownYear();
  Q_INVOKABLE void expandRanks();
  Q_INVOKABLE void tapPart(int index);
  Q_INVOKABLE void tapRank(int index);
  Q_INVOKABLE void openLargest(int index);
  Q_INVOKABLE void openEverything();
  Q_INVOKABLE void push(const QString& route);
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void clearCache();
  Q_INVOKABLE void addStore();
  Q_INVOKABLE void pageShown(bool shown);
  // Qt hands a parentless QObject returned from an invokable to the QML engine, which may then
  // collect it, so C++ code can't count on the pointer afterwards.
  Q_INVOKABLE QObject* largestModel(int kind);
  // The grid page of a year: local midnight of 1 January to that of the next year.
  Q_INVOKABLE QVariantMap yearPage(int year) const;

  std::optional<int64_t> selectedYear() const { return selectedYear_; }

 Q_SIGNALS:
  // One emission makes QML read again every property it has bound, so a setter that changes
  // several fields needs to emit just once, after the last of them.
  void changed();
  void yearOpened(const QVariantMap& page);
  void largestOpened(int kind);

 private:
  std::vector<YearUsage> filled() const;
  std::optional<int64_t> shown() const;

  StorageDetailsActions actions_;
  // Empty until a first view arrives, so readers have to check it before use.
  std::optional<StorageView> view_;
  QString errorText_;
  bool failed_ = false;
  int64_t nearGroups_ = 0;
  std::optional<FreeableFolders> freeable_;
  std::vector<FigureRow> homeRows_;
  QString thumbnailCache_;
  QString originalsCache_;
  std::optional<int64_t> thumbnailBytes_, originalBytes_;
  std::optional<int64_t> selectedYear_;
  bool expanded_ = false;
  std::vector<YearUsage> filled_;
  int64_t scale_ = 1'000'000;
};

}  // namespace ombrel::settings::storage
