/*
 * Runs the album picker: a model that turns provider values and the search text into rows, and
 * coroutines that open the sheet and turn its closing value into an album id. The model keeps each
 * value as it arrives; albums and tree together make the index, and the index with the recent
 * picks and the search text makes the rows. The sheet closes with a small map from resultOf() or
 * submitted(), which openAlbumPicker() reads back. The entry points then name and create a new
 * album if asked, and all but pickAlbum() remember the picked album.
 */
#include "features/albums/screens/album_picker.h"
#include "features/albums/data/album_cover.h"
#include "features/albums/writer/album_writer_providers.h"

#include <QPointer>

#include "core/async/worker.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel {

namespace {

// These words reach QML as each row's "kind", so a change here must be matched there. The switch
// has no default, which lets a compiler warn about a kind added later; the empty string only
// serves values outside the enum.
const char* pickerRowKind(AlbumPickerRow::Kind kind) {
  switch (kind) {
    case AlbumPickerRow::Kind::newAlbum:
      return "new";
    case AlbumPickerRow::Kind::topLevel:
      return "top";
    case AlbumPickerRow::Kind::divider:
      return "divider";
    case AlbumPickerRow::Kind::section:
      return "section";
    case AlbumPickerRow::Kind::message:
      return "message";
    case AlbumPickerRow::Kind::album:
      return "album";
  }
  return "";
}

// Makes a listener that stores new data in `target` and then runs `then`. Values without data are
// skipped, so the last good one stays in use. `target` is held by reference and must outlive the
// subscription; here the targets are members declared before subscriptions_, which is therefore
// destroyed first.
template <class T>
auto keepValue(T& target, std::function<void()> then) {
  return [&target, then = std::move(then)](const auto& value) {
    if (value.hasData()) {
      target = *value.value();
      then();
    }
  };
}

}  // namespace

AlbumPickerModel::AlbumPickerModel(ProviderContainer& container, AlbumPickerConfig config, QObject* parent)
    : QObject(parent), container_(container), config_(std::move(config)) {
  // A failure only matters while no albums have arrived. Afterwards the list already shown stays
  // usable, so the error is passed over.
  auto onFailure = [this](std::exception_ptr) {
    if (albums_) return;
    phase_ = QStringLiteral("failed");
    rows_.clear();
    Q_EMIT changed();
  };
  subscriptions_.push_back(container_.listen(
      allCollectionsProvider,
      [this](const AsyncValue<CollectionRows>& value) {
        if (value.hasError() && !albums_) {
          phase_ = QStringLiteral("failed");
          Q_EMIT changed();
        } else if (value.hasData()) {
          albums_ = *value.value();
          rebuildIndex();
        }
      },
      true, onFailure));
  subscriptions_.push_back(
      container_.listen(collectionTreeProvider, keepValue(tree_, [this] { rebuildIndex(); }), true));
  subscriptions_.push_back(
      container_.listen(collectionSummariesProvider, keepValue(summaries_, [this] { rebuildRows(); }), true));
  subscriptions_.push_back(
      container_.listen(chosenCoversProvider, keepValue(covers_, [this] { rebuildRows(); }), true));
  subscriptions_.push_back(container_.listen(
      recentAlbumPicksProvider,
      [this](const std::vector<std::string>& picks) {
        recents_ = picks;
        rebuildRows();
      },
      true));
}

AlbumPickerModel::~AlbumPickerModel() = default;

void AlbumPickerModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  rebuildRows();
}

// Albums and tree may arrive in either order; the first of them returns here and the second builds
// the index. The phase must be "list" before rebuildRows() runs, or that would return at once.
void AlbumPickerModel::rebuildIndex() {
  if (!albums_ || !tree_) return;
  // The rows in list_ point at entries of the old index, so they must be rebuilt right after this,
  // before anything reads them.
  index_ = AlbumPickerIndex(*albums_, *tree_, config_.exclude);
  phase_ = QStringLiteral("list");
  rebuildRows();
}

// Summaries, covers and recent picks that arrive before the index are only stored; the first
// rebuild after it picks them up.
void AlbumPickerModel::rebuildRows() {
  if (phase_ != QStringLiteral("list")) return;
  list_ = buildAlbumPickerList(index_, config_, recents_, searchText_.toStdString());
  // Static empty maps let the references below bind without a copy and still have something to
  // refer to while covers or summaries are absent.
  static const std::map<std::string, std::string> noCovers;
  static const std::map<std::string, AlbumSummary> noSummaries;
  const auto& covers = covers_ ? *covers_ : noCovers;
  const auto& summaries = summaries_ ? *summaries_ : noSummaries;
  QVariantList rows;
  rows.reserve(int(list_.rows.size()));
  // One map for each list row, dividers and messages included: QML hands back a position in rows_,
  // and resultOf() uses it as a position in list_.rows.
  for (const auto& row : list_.rows) {
    QVariantMap map;
    map["kind"] = QString::fromLatin1(pickerRowKind(row.kind));
    map["key"] = QString::fromStdString(albumPickerRowKey(row));
    map["text"] = QString::fromUtf8(row.text);
    if (row.entry) {
      const std::string& id = row.entry->album.id();
      map["albumId"] = QString::fromStdString(id);
      map["text"] = QString::fromStdString(row.entry->title);
      map["indent"] = albumRowIndent(row.depth);
      // Until the summaries arrive the count stays unset, not 0. Once they are in, an album
      // missing from them counts as 0.
      std::optional<int64_t> count;
      if (summaries_) {
        auto found = summaries.find(id);
        count = found == summaries.end() ? 0 : found->second.count;
      }
      const auto subtitle = withCount(row.showsPath ? row.entry->path : std::nullopt, count);
      map["subtitle"] = subtitle ? QString::fromStdString(*subtitle) : QString();
      const auto cover = albumDisplayCover(id, covers, summaries, tree_.get());
      map["coverFileId"] = cover ? QString::fromStdString(*cover) : QString();
    }
    rows.append(map);
  }
  rows_ = std::move(rows);
  Q_EMIT changed();
}

// A "new" row gives topLevel false and no albumId, which pickedAlbumId() later takes as a request
// to name an album. Dividers, sections, messages and positions out of range give an invalid
// QVariant, which openAlbumPicker() reads as closed without a pick. With "new", "top" and a
// divider first, row 2 gives nothing and row 3 can be an album.
QVariant AlbumPickerModel::resultOf(int row) const {
  if (row < 0 || size_t(row) >= list_.rows.size()) return {};
  const auto& picked = list_.rows[size_t(row)];
  QVariantMap result;
  switch (picked.kind) {
    case AlbumPickerRow::Kind::newAlbum:
      result["topLevel"] = false;
      return result;
    case AlbumPickerRow::Kind::topLevel:
      result["topLevel"] = true;
      return result;
    case AlbumPickerRow::Kind::album:
      result["topLevel"] = false;
      result["albumId"] = QString::fromStdString(picked.entry->album.id());
      return result;
    default:
      return {};
  }
}

// The default pick was set by the last rebuild, so it follows the current search text. With no
// pick the value is invalid, as for a divider.
QVariant AlbumPickerModel::submitted() const {
  if (!list_.defaultPick) return {};
  QVariantMap result;
  result["topLevel"] = false;
  result["albumId"] = QString::fromStdString(*list_.defaultPick);
  return result;
}

namespace {

// Three answers in two fields: topLevel set means the top level, albumId set means that album, and
// neither means a new album still to be named.
struct PickerResult {
  bool topLevel = false;
  std::optional<std::string> albumId;
};

QCoro::Task<std::optional<PickerResult>> openAlbumPicker(QObject* context, ProviderContainer& container,
                                                         AlbumPickerConfig config) {
  // The coroutine's frame owns the model, while the sheet gets a bare pointer; the model therefore
  // lives until the dialog has returned its value.
  auto model = std::make_unique<AlbumPickerModel>(container, std::move(config));
  QVariantMap properties;
  properties["model"] = QVariant::fromValue(static_cast<QObject*>(model.get()));
  const QVariant value =
      co_await showAlbumDialog(context, QStringLiteral("AlbumPickerSheet.qml"), properties);
  if (!value.isValid()) co_return std::nullopt;
  const QVariantMap map = value.toMap();
  PickerResult result;
  result.topLevel = map.value("topLevel").toBool();
  if (map.contains("albumId")) result.albumId = map.value("albumId").toString().toStdString();
  co_return result;
}

// An album id for the picker's result: the album, or a new top-level album named now.
QCoro::Task<std::optional<std::string>> pickedAlbumId(QPointer<QObject> context, ProviderContainer& container,
                                                      PickerResult result) {
  if (result.albumId) co_return result.albumId;
  auto name = co_await askAlbumName(context.data(), "New album");
  // Closing the name dialog, or losing the calling item meanwhile, ends here before anything is
  // created.
  if (!name || !context) co_return std::nullopt;
  co_return co_await withAlbumWriter<std::string>(
      container, [name = *name](AlbumWriter& writer) -> QCoro::Task<std::string> {
        AlbumWriter* albums = &writer;
        co_return co_await onWorker([albums, name] { return albums->create(name); });
      });
}

}  // namespace

QCoro::Task<std::optional<std::string>> showAlbumPicker(QObject* context, ProviderContainer& container,
                                                        std::string title,
                                                        std::optional<std::string> excludeCollectionId) {
  // The item can be destroyed while a dialog is open. The QPointer then turns null, and it is
  // tested after each await.
  QPointer<QObject> caller = context;
  AlbumPickerConfig config;
  // Only this one album is left out; its sub-albums can still be picked.
  if (excludeCollectionId) config.exclude.insert(*excludeCollectionId);
  config.title = std::move(title);
  config.allowNew = true;
  auto result = co_await openAlbumPicker(context, container, std::move(config));
  if (!result || !caller) co_return std::nullopt;
  auto pick = co_await pickedAlbumId(caller, container, *result);
  if (!pick || !caller) co_return std::nullopt;
  container.notifier(recentAlbumPicksProvider).remember(*pick);
  co_return pick;
}

QCoro::Task<std::optional<AlbumParentChoice>> pickAlbumParent(QObject* context, ProviderContainer& container,
                                                              std::set<std::string> exclude,
                                                              bool allowTopLevel, std::string title) {
  QPointer<QObject> caller = context;
  // The fields are filled by position, so this line depends on the order in which
  // AlbumPickerConfig declares them.
  AlbumPickerConfig config{std::move(exclude), std::move(title), allowTopLevel, true};
  auto result = co_await openAlbumPicker(context, container, std::move(config));
  if (!result || !caller) co_return std::nullopt;
  // The top level is a choice with an empty parentId, unlike the nullopt of a closed sheet. It
  // must be handled before pickedAlbumId(), which would take the missing albumId as a wish for a
  // new album.
  if (result->topLevel) co_return AlbumParentChoice{};
  auto pick = co_await pickedAlbumId(caller, container, *result);
  if (!pick || !caller) co_return std::nullopt;
  container.notifier(recentAlbumPicksProvider).remember(*pick);
  co_return AlbumParentChoice{*pick};
}

// The context isn't touched after the await, so it needs no QPointer here.
QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, ProviderContainer& container,
                                                  std::string title) {
  AlbumPickerConfig config;
  config.title = std::move(title);
  auto result = co_await openAlbumPicker(context, container, std::move(config));
  if (!result) co_return std::nullopt;
  co_return result->albumId;
}

// Goes through showAlbumPicker(), not the free pickAlbum(), so that actions can also make a new
// album and their pick is remembered.
QCoro::Task<std::optional<std::string>> AlbumActionPickers::pickAlbum(QObject* context, std::string title,
                                                                      std::optional<std::string> excludeId) {
  co_return co_await showAlbumPicker(context, container_, std::move(title), std::move(excludeId));
}

QCoro::Task<std::optional<WallClock>> AlbumActionPickers::pickCaptureDate(QObject* context, WallClock start) {
  if (!others_) co_return std::nullopt;
  co_return co_await others_->pickCaptureDate(context, start);
}

// With nobody to ask, the answer is no, so a caller that waits for a yes doesn't go ahead.
QCoro::Task<bool> AlbumActionPickers::confirm(QObject* context, ActionQuestion question) {
  if (!others_) co_return false;
  co_return co_await others_->confirm(context, std::move(question));
}

}  // namespace ombrel
