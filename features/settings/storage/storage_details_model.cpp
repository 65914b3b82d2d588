/*
 * Holds the state of the storage page and hands it to QML as ready strings, lists and maps.
 * Setters store a value and emit changed(); the getters then work out their results again from
 * view_ and from filled_ and scale_, which setView derives from it. Before the first view most
 * getters return something empty. Taps run the other way: an index or year is checked against the
 * current data and passed to a callback in actions_, which may be unset and is tested before each
 * call. Opening a year or the largest files also emits a signal.
 */
#include "features/settings/storage/storage_details_model.h"

#include <QDateTime>
#include <QQmlEngine>

#include "core/ui/qt_text.h"
#include "core/ui/size_format.h"
#include "features/settings/screens/settings_rows.h"
#include "features/settings/storage/storage_charts.h"

namespace ombrel::settings::storage {

namespace {

// These names go to QML with each part and come back through colorOf, so the two must use the same
// spelling.
const char* roleName(ColorRole role) {
  switch (role) {
    case ColorRole::photos:
      return "photos";
    case ColorRole::videos:
      return "videos";
    case ColorRole::files:
      return "files";
    case ColorRole::other:
      return "other";
    case ColorRole::thumbnails:
      return "thumbnails";
    case ColorRole::trash:
      return "trash";
  }
  return "other";
}

}  // namespace

StorageDetailsModel::StorageDetailsModel(StorageDetailsActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

// Ends any earlier failure. The selected year, the expanded ranks and the near groups are left as
// they are, so a refresh keeps what the user chose.
void StorageDetailsModel::setView(const StorageView& view) {
  view_ = view;
  failed_ = false;
  errorText_.clear();
  filled_ = fillYears(view.stats().years);
  // Has to follow the line above, as the scale is taken from the filled years, and both must be
  // ready before changed() makes QML read them.
  scale_ = niceScale(filled_);
  Q_EMIT changed();
}

// Keeps the last view, so a failed refresh leaves the page's content in place; state() reports the
// error only while there has been no view.
void StorageDetailsModel::setError(const std::string& text) {
  failed_ = true;
  errorText_ = qtext(text);
  Q_EMIT changed();
}

void StorageDetailsModel::setNearGroups(int64_t groups) {
  // An unchanged count sends no signal and spares QML from reading the whole page again.
  if (groups == nearGroups_) return;
  nearGroups_ = groups;
  Q_EMIT changed();
}

void StorageDetailsModel::setFreeable(const std::optional<FreeableFolders>& freeable) {
  freeable_ = freeable;
  Q_EMIT changed();
}

void StorageDetailsModel::setHomeRows(std::vector<FigureRow> rows) {
  homeRows_ = std::move(rows);
  Q_EMIT changed();
}

// The texts and the raw numbers are stored together: the texts to display, the numbers for
// clearCacheText(). An unknown size gives an empty text, while a known 0 is still written out.
void StorageDetailsModel::setCacheUsage(std::optional<int64_t> thumbnailBytes,
                                        std::optional<int64_t> originalBytes) {
  thumbnailCache_ = thumbnailBytes ? qtext(formatBytes(*thumbnailBytes)) : QString();
  originalsCache_ = originalBytes ? qtext(formatBytes(*originalBytes)) : QString();
  thumbnailBytes_ = thumbnailBytes;
  originalBytes_ = originalBytes;
  Q_EMIT changed();
}

QString StorageDetailsModel::clearCacheText() const {
  // The namespace is needed because the plain name would find this method instead of the free
  // function. The storage:: calls further down have the same reason.
  return qtext(settings::clearCacheText(CacheUsageView{false, thumbnailBytes_, originalBytes_}));
}

QString StorageDetailsModel::state() const {
  // A view wins over a failure flag, so the error state can't hide data that was loaded.
  if (view_) return view_->stats().total().count == 0 ? QStringLiteral("empty") : QStringLiteral("body");
  return failed_ ? QStringLiteral("error") : QStringLiteral("loading");
}

QString StorageDetailsModel::totalText() const {
  return view_ ? qtext(formatBytes(view_->stats().total().bytes())) : QString();
}

QString StorageDetailsModel::countsText() const {
  return view_ ? qtext(countsLine(view_->stats())) : QString();
}

QString StorageDetailsModel::barLabel() const {
  return view_ ? qtext(storage::barLabel(overviewParts(view_->stats()))) : QString();
}

// The position in this list is the index tapPart expects, as both walk overviewParts of the same
// stats. The tappable flag repeats the condition under which tapPart does something, so the two
// must change together.
QVariantList StorageDetailsModel::parts() const {
  QVariantList out;
  if (!view_) return out;
  for (const auto& part : overviewParts(view_->stats()))
    out.append(QVariantMap{{"label", qtext(part.label)},
                           {"size", qtext(formatBytes(part.bytes))},
                           {"role", QString::fromLatin1(roleName(part.color))},
                           {"tappable", part.trash || part.kind.has_value()},
                           {"readout", qtext(legendReadout(part))}});
  return out;
}

std::vector<YearUsage> StorageDetailsModel::filled() const {
  return filled_;
}

// Works from selectedYear_ without clearing it. A selected year that drops out of the list gives
// way to the largest one, and takes effect again if it returns.
std::optional<int64_t> StorageDetailsModel::shown() const {
  return shownYear(filled_, selectedYear_);
}

QVariantList StorageDetailsModel::years() const {
  QVariantList out;
  // Worked out once, as each call searches the list. When it is empty, no year is marked as shown.
  auto shownNow = shown();
  for (const auto& year : filled_)
    out.append(QVariantMap{{"year", static_cast<int>(year.year)},
                           {"hasFiles", year.hasFiles()},
                           {"shown", shownNow == year.year},
                           {"label", qtext(columnLabel(year))}});
  return out;
}

QVariantMap StorageDetailsModel::readout() const {
  auto year = shown();
  if (!year) return {};
  for (const auto& usage : filled_)
    if (usage.year == *year)
      return {{"year", static_cast<int>(usage.year)},
              {"text", qtext(readoutText(usage))},
              {"hasFiles", usage.hasFiles()}};
  return {};
}

QString StorageDetailsModel::gridTop() const {
  return qtext(gridLabel(scale_));
}

QString StorageDetailsModel::gridMiddle() const {
  // A top of 3 GB gives 1.5 GB, written with one decimal, and a top of 4 GB gives 2 GB without.
  return qtext(gridLabel(scale_ / 2));
}

QString StorageDetailsModel::undatedText() const {
  // With no dated years there is no axis for this line to stand under.
  if (!view_ || filled_.empty()) return {};
  return qtext(undatedLine(view_->stats().undated));
}

QVariantList StorageDetailsModel::ranks() const {
  QVariantList out;
  if (!view_) return out;
  const auto& all = view_->sources();
  auto fold = foldRanks(all, expanded_);
  // Takes the rows from the front of sources(), so a row's position is also its index there, which
  // tapRank and rankBar rely on.
  for (size_t i = 0; i < fold.shown; ++i) {
    const auto& rank = all[i];
    out.append(QVariantMap{{"label", qtext(rank.label)},
                           {"count", qtext(countLabel(rank.usage.count, "item"))},
                           {"size", qtext(formatBytes(rank.usage.bytes()))},
                           {"tappable", rank.collectionId.has_value()},
                           {"readout", qtext(rankReadout(rank))}});
  }
  return out;
}

QString StorageDetailsModel::foldText() const {
  return view_ ? qtext(foldRanks(view_->sources(), expanded_).foldText) : QString();
}

QVariantList StorageDetailsModel::largest() const {
  QVariantList out;
  if (!view_) return out;
  for (const auto& file : view_->stats().largest) {
    std::string name = file.fileName.value_or("No name yet");
    // Without a callback the description is simply empty.
    std::string description = actions_.describeFile ? actions_.describeFile(file) : std::string();
    out.append(
        QVariantMap{{"id", qtext(file.id)},
                    {"name", qtext(name)},
                    {"description", qtext(description)},
                    {"size", qtext(formatBytes(file.originalBytes))},
                    {"isVideo", file.isVideo()},
                    {"readout", qtext(name + ", " + formatBytes(file.originalBytes) + ", " + description)}});
  }
  return out;
}

QVariantList StorageDetailsModel::makeRoom() const {
  QVariantList out;
  if (!view_) return out;
  for (const auto& row : makeRoomRows(view_->stats(), nearGroups_))
    out.append(QVariantMap{
        {"title", qtext(row.title)}, {"subtitle", qtext(row.subtitle)}, {"route", qtext(row.route)}});
  return out;
}

QVariantList StorageDetailsModel::facts() const {
  QVariantList out;
  if (!view_) return out;
  auto rows = homeRows_;
  auto more = factRows(
      view_->stats(), view_->linkCount(), view_->linkBytes(),
      actions_.formatEdge ? actions_.formatEdge : [](const sync::db::CaptureEdge&) { return std::string(); });
  // The home rows must stay in front: the loop below tells them from the facts by position alone
  // and makes just them selectable.
  rows.insert(rows.end(), more.begin(), more.end());
  for (size_t i = 0; i < rows.size(); ++i)
    out.append(QVariantMap{{"label", qtext(rows[i].label)},
                           {"value", qtext(rows[i].value)},
                           {"selectable", i < homeRows_.size()}});
  return out;
}

// An empty map tells QML that no figure is known.
QVariantMap StorageDetailsModel::freeUp() const {
  if (!freeable_) return {};
  auto row = freeUpSpaceRow(*freeable_);
  return {{"title", qtext(row.title)}, {"subtitle", qtext(row.subtitle)}, {"route", qtext(row.route)}};
}

// Gives one width for each part in the order of parts(). A part with no bytes keeps its place with
// a width of 0, so the indexes still line up.
QVariantList StorageDetailsModel::segmentWidths(double width) const {
  QVariantList out;
  if (!view_) return out;
  std::vector<int64_t> values;
  for (const auto& part : overviewParts(view_->stats()))
    values.push_back(part.bytes);
  for (double w : storage::segmentWidths(values, width))
    out.append(w);
  return out;
}

QVariantMap StorageDetailsModel::column(int index, double width) const {
  if (index < 0 || static_cast<size_t>(index) >= filled_.size()) return {};
  // Uses the default plot height, so the heights fit only a plot drawn kPlotHeight high.
  auto bars = columnBars(filled_[static_cast<size_t>(index)], scale_, width);
  return {{"barWidth", bars.barWidth}, {"video", bars.videoHeight}, {"photo", bars.photoHeight}};
}

double StorageDetailsModel::columnWidth(double plotWidth) const {
  return storage::columnWidth(plotWidth, filled_.size());
}

int StorageDetailsModel::axisStep(double columnWidth, double labelWidth) const {
  return storage::axisStep(columnWidth, labelWidth);
}

int StorageDetailsModel::scrubIndex(double x, double columnWidth) const {
  auto index = storage::scrubIndex(x, columnWidth, filled_.size());
  // QML gets a plain int, so -1 stands for no column.
  return index ? static_cast<int>(*index) : -1;
}

QVariantMap StorageDetailsModel::rankBar(int index, double width) const {
  if (!view_ || index < 0 || static_cast<size_t>(index) >= view_->sources().size()) return {};
  const auto& rank = view_->sources()[static_cast<size_t>(index)];
  // The fraction is measured against all sources, including the folded ones, so bars keep their
  // length when the list expands.
  auto parts = storage::rankBar(rankFraction(rank, view_->sources()), rankVideoShare(rank), width);
  return {{"photo", parts.photo}, {"video", parts.video}};
}

QString StorageDetailsModel::colorOf(const QString& role, bool dark) const {
  const auto& colors = StorageColors::of(dark);
  if (role == QLatin1String("photos")) return QString::fromLatin1(colors.photos);
  if (role == QLatin1String("videos")) return QString::fromLatin1(colors.videos);
  if (role == QLatin1String("files")) return QString::fromLatin1(colors.files);
  if (role == QLatin1String("thumbnails")) return QString::fromLatin1(colors.thumbnails);
  if (role == QLatin1String("trash")) return QString::fromLatin1(colors.trash);
  // Takes "other" as well as a name it doesn't know.
  return QString::fromLatin1(colors.other);
}

// Does not check that the year is in the list, as shownYear passes over one that isn't.
void StorageDetailsModel::selectYear(int year) {
  if (selectedYear_ == year) return;
  selectedYear_ = year;
  Q_EMIT changed();
}

// The first tap on a column selects it and the next one opens it. With 2021 shown, a tap on 2019
// selects it and a second tap opens it if it has files. The largest year counts as shown before
// anything is selected, so it opens on its first tap. A year outside the list does nothing.
void StorageDetailsModel::tapYear(int year) {
  for (const auto& usage : filled_) {
    if (usage.year != year) continue;
    switch (columnTap(usage, shown())) {
      case ColumnTap::select:
        selectYear(year);
        break;
      case ColumnTap::open:
        if (actions_.openYear) actions_.openYear(year);
        Q_EMIT yearOpened(yearPage(year));
        break;
      case ColumnTap::nothing:
        break;
    }
  }
}

void StorageDetailsModel::openShownYear() {
  auto year = shown();
  if (!year) return;
  // A year filled in only to close a gap can be the shown one, and it has no files to open.
  for (const auto& usage : filled_)
    if (usage.year == *year && usage.hasFiles()) {
      if (actions_.openYear) actions_.openYear(*year);
      Q_EMIT yearOpened(yearPage(static_cast<int>(*year)));
    }
}

void StorageDetailsModel::expandRanks() {
  if (expanded_) return;
  expanded_ = true;
  Q_EMIT changed();
}

// The index is checked against parts built anew from the current view, since the view may have
// changed after QML drew the bar. Trash is tested first, and a part with neither trash nor a kind
// ignores the tap.
void StorageDetailsModel::tapPart(int index) {
  if (!view_) return;
  auto all = overviewParts(view_->stats());
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return;
  const auto& part = all[static_cast<size_t>(index)];
  if (part.trash) {
    push(QStringLiteral("/trash"));
  } else if (part.kind) {
    if (actions_.openLargest) actions_.openLargest(*part.kind);
    Q_EMIT largestOpened(static_cast<int>(*part.kind));
  }
}

void StorageDetailsModel::tapRank(int index) {
  if (!view_ || index < 0 || static_cast<size_t>(index) >= view_->sources().size()) return;
  const auto& rank = view_->sources()[static_cast<size_t>(index)];
  // A source without a collection has no page to go to, which ranks() reports as not tappable.
  if (rank.collectionId) push(qtext("/album/" + *rank.collectionId));
}

void StorageDetailsModel::openLargest(int index) {
  // Checked against the same ids that are handed to the viewer, so the index passed with them is
  // in range.
  if (!view_ || index < 0 || static_cast<size_t>(index) >= view_->largestIds().size()) return;
  if (actions_.openViewer) actions_.openViewer(view_->largestIds(), index);
}

void StorageDetailsModel::openEverything() {
  if (actions_.openLargest) actions_.openLargest(SizeKind::all);
  Q_EMIT largestOpened(static_cast<int>(SizeKind::all));
}

QObject* StorageDetailsModel::largestModel(int kind) {
  // The number must be one that SizeKind covers, so the upper bound has to move if that enum
  // grows. It is the same number largestOpened sends.
  if (!actions_.makeLargest || kind < 0 || kind > 3) return nullptr;
  QObject* model = actions_.makeLargest(static_cast<SizeKind>(kind));
  // Hands the object to the QML engine, which deletes it once no script refers to it. The callback
  // must therefore return an object that nothing else deletes, and a new one each time. Qt does
  // not collect an object that still has a parent.
  if (model) QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

void StorageDetailsModel::push(const QString& route) {
  if (actions_.push) actions_.push(route.toStdString());
}

void StorageDetailsModel::tryAgain() {
  if (actions_.tryAgain) actions_.tryAgain();
}

void StorageDetailsModel::clearCache() {
  if (actions_.clearCache) actions_.clearCache();
}

void StorageDetailsModel::pageShown(bool shown) {
  if (actions_.shown) actions_.shown(shown);
}

// Describes the year as a span from local midnight on 1 January to the same moment a year later,
// so leap years need no care: 2024 comes out 366 days long. The bounds follow the computer's time
// zone and are passed as decimal text in milliseconds.
QVariantMap StorageDetailsModel::yearPage(int year) const {
  auto midnight = [](int y) {
    return QDateTime(QDate(y, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
  };
  return {{"scope", QStringLiteral("dateRange")},
          {"startMs", QString::number(midnight(year))},
          {"endMs", QString::number(midnight(year + 1))},
          {"title", QString::number(year)}};
}

void StorageDetailsModel::addStore() {
  if (actions_.addStore) actions_.addStore();
}

}  // namespace ombrel::settings::storage
