/*
 * Holds the state behind the albums grid, its search and, on the top level, the library header.
 * Provider listeners store the newest values and queue a rebuild, which works out the level shown,
 * trims the selection and hands ids to the lazily made tiles. Header facts take a separate path
 * through headerUpdated. Costly reads are staged: first-screen covers and the newest photo are
 * decoded first, and the moments are listened to afterwards or once an earlier read has failed.
 * Dialogs and writes run as coroutines that check alive_ before they touch the model again.
 */
#include "features/albums/screens/albums_screen_model.h"

#include "core/providers/core_providers.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/view_queries.h"
#include "features/albums/data/album_cover.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/flows/album_move.h"
#include "features/albums/flows/album_move_flow.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_drag.h"
#include "features/albums/screens/album_menu.h"
#include "features/albums/screens/library_header_layout.h"
#include "features/albums/writer/album_writer_providers.h"
#include "features/library/screens/thumb_loader.h"
#include "features/map/paint/map_cover.h"
#include "features/moments/index/moments_providers.h"
#include "features/people/providers/people_providers.h"
#include "features/sync/status/sync_status_line.h"

#include <QVariantMap>

#include "core/async/worker.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel {

namespace {

// Keeps each value and calls `then`; `failed` when the read fails.
template <class T>
auto keepAlbumsValue(T& target, std::function<void()> then, std::function<void()> failed) {
  // The target is held by reference, so it must be a member that lives as long as the
  // subscription. A value with neither data nor an error changes nothing, and the last one stays.
  return [&target, then = std::move(then), failed = std::move(failed)](const auto& value) {
    if (value.hasData()) {
      target = *value.value();
      then();
    } else if (value.hasError()) {
      failed();
    }
  };
}

QString countDetail(int64_t count) {
  // Reading the optional directly holds because a given count always yields text, "0 items" for
  // zero.
  return QString::fromStdString(*withCount(std::nullopt, count));
}

}  // namespace

AlbumsScreenModel::AlbumsScreenModel(ProviderContainer& container, std::optional<std::string> parentId,
                                     QObject* parent)
    : QObject(parent),
      container_(container),
      parentId_(std::move(parentId)),
      tileRows_(new AlbumTileRows(this)),
      coverTileRows_(new KeyedListModel({"id", "tile"}, this)),
      smallTileRows_(new KeyedListModel({"id", "tile"}, this)) {
  // Fills the header's rows before any listener reports, so its tiles are there without covers or
  // badge.
  headerUpdated();
  subscriptions_.push_back(container_.listen(
      sortedCollectionsProvider,
      [this](const AsyncValue<CollectionRows>& value) {
        if (value.hasError()) {
          phase_ = QStringLiteral("failed");
          const auto known = storage::knownErrorMessage(value.error());
          errorText_ = known ? QString::fromStdString(*known) : QString();
          Q_EMIT changed();
          // After a failure the first screen may never be warmed, and the moments wait for that.
          // Listening here keeps the Suggestions cover from waiting forever.
          listenToMoments();
        } else if (value.hasData()) {
          sorted_ = *value.value();
          rebuildSoon();
        }
      },
      true));
  subscriptions_.push_back(
      container_.listen(collectionTreeProvider,
                        keepAlbumsValue(
                            tree_, [this] { rebuildSoon(); }, [this] { listenToMoments(); }),
                        true));
  // The summaries follow the files (held back while uploads drain): the header's facts are read again with
  // each new value. The first read starts at once, beside the summaries' own query, not after it.
  subscriptions_.push_back(container_.listen(
      collectionSummariesProvider,
      [this](const AsyncValue<AlbumSummaries>& value) {
        if (value.hasError()) listenToMoments();
        if (!value.hasData()) return;
        // Has to be taken before the assignment, which would make every value look like a later
        // one.
        const bool first = !summaries_;
        summaries_ = *value.value();
        rebuildSoon();
        if (!first) readHeaderFacts();
      },
      true));
  subscriptions_.push_back(
      container_.listen(chosenCoversProvider,
                        keepAlbumsValue(
                            covers_, [this] { rebuildSoon(); }, [this] { listenToMoments(); }),
                        true));
  subscriptions_.push_back(container_.listen(
      albumSortProvider,
      [this](const AlbumSort& sort) {
        // No rebuild is needed here: the tiles follow the order of sorted_, and a new order
        // arrives through that listener.
        sort_ = sort;
        Q_EMIT changed();
      },
      true));
  // The header belongs to the top level alone; a model for one parent album skips its reads and
  // listeners.
  if (!parentId_) {
    // Queued on the database thread after the albums' reads, which give the grid its covers: the newest
    // photo is one short read the header shows with the grid.
    readHeaderFacts();
    subscriptions_.push_back(container_.listen(
        libraryArrivalProvider,
        [this](const LibraryArrival& arrival) {
          arriving_ = arrival == LibraryArrival::loading;
          Q_EMIT changed();
        },
        true));
    subscriptions_.push_back(container_.listen(
        peopleIndexProvider,
        [this](const AsyncValue<PeopleIndexPtr>& value) {
          // While the index reloads it keeps its value, and the faces stay.
          std::vector<std::string> faces;
          if (value.hasData() && *value.value()) {
            // The people the People screen lists: hidden ones left out.
            for (const auto& entry : (*value.value())->people()) {
              if (entry.hidden) continue;
              faces.push_back(entry.cover.id);
              // Four faces at most, in the index's own order.
              if (faces.size() == 4) break;
            }
          } else if (value.isLoading()) {
            return;
          }
          // An index that changed without changing these faces leaves the header alone.
          if (faces == peopleFaces_) return;
          peopleFaces_ = std::move(faces);
          headerUpdated();
        },
        true));
    mapCover_ = new MapCoverSource(&container_, this);
    connect(mapCover_, &MapCoverSource::changed, this, [this] {
      // The source may signal for other reasons; the header is rebuilt only when land appears or
      // goes.
      if (mapCover_->hasLand() == mapHasLand_) return;
      mapHasLand_ = mapCover_->hasLand();
      headerUpdated();
    });
    // A kept outline arrives while the source is made.
    mapHasLand_ = mapCover_->hasLand();
  }
}

// Running coroutines share this flag and can outlast the model. Once it is false they must not use
// their pointer to it.
AlbumsScreenModel::~AlbumsScreenModel() {
  *alive_ = false;
}

// Reached from several places: failed reads, the end of the warm-up and the first drawn frame. The
// flag makes the first call the one that subscribes.
void AlbumsScreenModel::listenToMoments() {
  if (parentId_ || listensToMoments_) return;
  listensToMoments_ = true;
  // The newest moment's cover needs no place name: the clustered moments give it before the place table
  // is read, and the header never starts reading it.
  subscriptions_.push_back(container_.listen(
      momentClustersProvider,
      [this](const AsyncValue<SharedMoments>& value) {
        if (value.isLoading()) return;  // the cover stays until the new moments are there
        std::optional<std::string> cover;
        // A failed read leaves the cover empty, which takes away one shown before.
        if (value.hasData() && *value.value()) cover = newestMomentCover(**value.value());
        if (cover == momentCoverId_) return;
        momentCoverId_ = std::move(cover);
        headerUpdated();
      },
      true));
}

QString AlbumsScreenModel::title() const {
  if (!parentId_) return QStringLiteral("Library");
  // The name is looked up in the map that rebuild fills, so the title is empty until the first
  // rebuild and when the album is gone.
  auto found = byId_.find(*parentId_);
  return found == byId_.end() ? QString() : QString::fromStdString(collectionTitle(*found->second));
}

QString AlbumsScreenModel::path() const {
  if (!parentId_ || !tree_) return {};
  // Copies just the rows on the way to this album, since collectionPath wants a map of its own and
  // the whole library may be large.
  std::map<std::string, sync::db::CollectionRow> ancestors;
  for (const auto& ancestor : tree_->pathTo(*parentId_))
    if (auto found = byId_.find(ancestor); found != byId_.end()) ancestors.emplace(ancestor, *found->second);
  const auto path = collectionPath(*tree_, ancestors, *parentId_);
  return path ? QString::fromStdString(*path) : QString();
}

QString AlbumsScreenModel::selectionTitle() const {
  return QString::fromStdString(albumsSelectedTitle(size_t(selectedCount())));
}

QStringList AlbumsScreenModel::sortLabels() const {
  return {QStringLiteral("Name"), QStringLiteral("Newest photo"), QStringLiteral("Most items")};
}

// Several providers often report in one turn of the event loop. The flag folds their requests into
// one queued rebuild.
void AlbumsScreenModel::rebuildSoon() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A direct rebuild in the meantime clears the flag, and the queued call then has nothing
        // left to do.
        if (rebuildQueued_) rebuild();
      },
      Qt::QueuedConnection);
}

void AlbumsScreenModel::rebuild() {
  rebuildQueued_ = false;
  // Rows and tree are both needed to know a level. Until both are in, the phase and the grid stay
  // as they were; counts and covers may come later.
  if (!sorted_ || !tree_) return;
  phase_ = QStringLiteral("grid");
  // The rows and the level shown change only with the albums or the tree, not with counts, covers or
  // the selection.
  const std::pair<const void*, const void*> level{sorted_.get(), tree_.get()};
  // Compares the addresses of the shared lists, not their contents, so selecting a tile in a large
  // library does not walk all albums again.
  if (levelOf_ != level) {
    levelOf_ = level;
    // byId_ points into this list. The extra share keeps it alive when the listener replaces
    // sorted_ before the next rebuild has refilled the map.
    byIdRows_ = sorted_;
    byId_.clear();
    byId_.reserve(sorted_->size());
    for (const auto& row : *sorted_)
      byId_.emplace(row.id(), &row);
    shownIds_.clear();
    shownKeys_.clear();
    for (const auto& row : *sorted_) {
      // An album without a parent entry belongs to the top level: its empty optional equals the
      // empty parentId_ there. With parentId_ "a", the albums whose parent is "a" pass.
      auto parent = tree_->parents().find(row.id());
      const std::optional<std::string> live =
          parent == tree_->parents().end() ? std::nullopt : std::optional<std::string>(parent->second);
      if (live != parentId_) continue;
      shownIds_.push_back(row.id());
      shownKeys_.push_back(QString::fromStdString(row.id()));
    }
  }
  // Albums that left this level must not stay selected unseen, or a later action could count on
  // tiles nobody can see.
  selection_.keepOnly(shownIds_);
  // Before the tiles shown already take their new covers: they wait for these decodes instead of
  // reading the same pictures again.
  warmFirstScreen();
  // The tiles are made as the grid reads them: it shows a screenful of thousands. They are made from
  // what this rebuild has, not from values that came after it.
  tileInputs_ = {summaries_, covers_, tree_};
  tileRows_->setIds(shownKeys_, [this](const QString& id) { return tileOf(id.toStdString()); });
  rebuildResults();
  Q_EMIT changed();
}

AlbumTileRow AlbumsScreenModel::tileOf(const std::string& id) const {
  AlbumTileRow tile;
  tile.id = QString::fromStdString(id);
  const auto found = byId_.find(id);
  // An id that is no longer known gives a tile with the id alone.
  if (found == byId_.end()) return tile;
  const auto& row = *found->second;
  // Shared empty maps stand in for values not read yet, so the lookups below need no separate
  // path.
  static const std::map<std::string, std::string> noCovers;
  static const std::map<std::string, AlbumSummary> noSummaries;
  const auto& [summaryMap, coverMap, tree] = tileInputs_;
  const auto& covers = coverMap ? *coverMap : noCovers;
  const auto& summaries = summaryMap ? *summaryMap : noSummaries;
  tile.title = QString::fromStdString(collectionTitle(row));
  // Until the summaries are in, the detail stays empty rather than claiming "0 items".
  if (summaryMap) tile.detail = countDetail(albumTotalCount(id, &summaries, tree.get()));
  if (const auto cover = albumDisplayCover(id, covers, summaries, tree.get()))
    tile.coverFileId = QString::fromStdString(*cover);
  // The selection is read as it is now, not from tileInputs_. A change to it has to be followed by
  // a rebuild for tiles already made.
  tile.selected = selection_.contains(id);
  tile.device = row.kind() == "source";
  return tile;
}

// Should be called before the first warm-up to have an effect on it. A width of 0 means no view:
// nothing is decoded ahead and no frame is waited for.
void AlbumsScreenModel::setFirstScreen(int tiles, int coverPixelWidth, int headerCoverPixelWidth) {
  firstScreenTiles_ = std::max(0, tiles);
  firstScreenWidth_ = std::max(0, coverPixelWidth);
  headerCoverWidth_ = std::max(0, headerCoverPixelWidth);
}

void AlbumsScreenModel::warmFirstScreen() {
  if (firstScreenWarmed_ || !summaries_) return;
  // The covers come from the summaries and the chosen covers: with both in, the first screen's are known,
  // and later covers are the tiles' own to read.
  firstScreenWarmed_ = bool(covers_);
  static const std::map<std::string, std::string> noCovers;
  const auto& covers = covers_ ? *covers_ : noCovers;
  // Never more than the level holds: room for 24 tiles and 10 albums gives 10.
  const size_t shown = firstScreenWidth_ > 0 ? std::min(shownIds_.size(), size_t(firstScreenTiles_)) : 0;
  for (size_t i = 0; i < shown; ++i) {
    const auto cover = albumDisplayCover(shownIds_[i], covers, *summaries_, tree_.get());
    if (!cover) continue;
    // The holds are kept because afterFirstScreen waits on them.
    if (auto hold = ThumbLoader::warm(*cover, ThumbKind::small, firstScreenWidth_, ThumbLoader::Cover))
      firstScreenCovers_.push_back(std::move(hold));
  }
  afterFirstScreen();
}

// Called after the warm-up and after the header facts, in whichever order they finish. The call
// that finds both done goes on, and firstScreenWaited_ keeps it to one time.
void AlbumsScreenModel::afterFirstScreen() {
  // The moments read every file's stamp and cluster them all, only for the Suggestions cover: they wait
  // until the first screen's covers, the header's newest photo among them, are decoded and, with a view,
  // drawn, off the database thread and the pool meanwhile.
  if (!firstScreenWarmed_ || !headerFactsRead_ || firstScreenWaited_) return;
  firstScreenWaited_ = true;
  // The callback may run after the model is gone. The weak pointer covers a destroyed flag, and
  // the flag's value a destructor already run.
  ThumbLoader::afterWarm(firstScreenCovers_, [this, alive = std::weak_ptr<bool>(alive_)] {
    auto live = alive.lock();
    if (!live || !*live) return;
    // With no view there will be no drawn frame to report, so waiting for one would never end.
    if (firstScreenWidth_ <= 0) return listenToMoments();
    awaitsFirstFrame_ = true;
    Q_EMIT awaitsFirstFrameChanged();
  });
}

void AlbumsScreenModel::firstScreenDrawn() {
  // Later frames are ignored; just the first one after the warm-up ends the wait.
  if (!awaitsFirstFrame_) return;
  awaitsFirstFrame_ = false;
  Q_EMIT awaitsFirstFrameChanged();
  listenToMoments();
}

void AlbumsScreenModel::rebuildResults() {
  results_.clear();
  resultIds_.clear();
  // Both lists are emptied before this return, so closing the search also removes its old results.
  if (!searching_ || !sorted_ || !tree_) return;
  static const std::map<std::string, std::string> noCovers;
  static const std::map<std::string, AlbumSummary> noSummaries;
  const auto& covers = covers_ ? *covers_ : noCovers;
  const auto& summaries = summaries_ ? *summaries_ : noSummaries;
  for (const auto& result : albumSearchResults(*sorted_, *tree_, searchText_.toStdString())) {
    const std::string& id = result.album.id();
    QVariantMap row;
    row["id"] = QString::fromStdString(id);
    row["title"] = QString::fromStdString(collectionTitle(result.album));
    std::optional<int64_t> count;
    if (summaries_) {
      auto found = summaries.find(id);
      // Summaries that are in but lack this album mean 0 items; summaries not yet in leave the
      // count out. This is the album's own count, while the tiles use albumTotalCount.
      count = found == summaries.end() ? 0 : found->second.count;
    }
    const auto subtitle = withCount(result.path, count);
    row["subtitle"] = subtitle ? QString::fromStdString(*subtitle) : QString();
    const auto cover = albumDisplayCover(id, covers, summaries, tree_.get());
    row["coverFileId"] = cover ? QString::fromStdString(*cover) : QString();
    results_.append(row);
    // Grows in step with results_, so that openResult can turn a row index into an id.
    resultIds_.push_back(id);
  }
}

void AlbumsScreenModel::readHeaderFacts() {
  if (parentId_) return;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = container_.read(databaseProvider);
  } catch (const std::exception&) {
    db = nullptr;
  }
  // No database still counts as read. Otherwise the first screen would wait for facts that cannot
  // come.
  if (!db) {
    headerFactsRead(std::nullopt);
    return afterFirstScreen();
  }
  // The lambda captures nothing and takes all it needs as parameters, because the coroutine keeps
  // its parameters but not the captures of a lambda object that is gone when this method returns.
  auto task = [](AlbumsScreenModel* self, std::shared_ptr<bool> alive,
                 std::shared_ptr<sync::db::LibraryDb> db) -> QCoro::Task<> {
    try {
      // The newest photo first: its cover is a picture still to read and decode, the count only a badge.
      auto newest = co_await onWorker([db] { return sync::db::newestPhotoId(*db); });
      // The model may have been destroyed during the wait, so the flag is tested before self is
      // used.
      if (!*alive) co_return;
      self->headerFactsRead(newest);
      // The trash count is not known yet, so the current one is passed back and the new cover can
      // show at once.
      self->setHeaderFacts(self->trashCount_, std::move(newest));
      self->afterFirstScreen();
      const int64_t trash = co_await onWorker([db] { return sync::db::trashCount(*db); });
      // Takes the member again, because newest was moved from above and another read may have set
      // a newer photo meanwhile.
      if (*alive) self->setHeaderFacts(trash, self->newestPhotoId_);
    } catch (const std::exception&) {
      // The header shows its tiles without a badge or cover then.
      if (!*alive) co_return;
      self->headerFactsRead(std::nullopt);
      self->afterFirstScreen();
    }
  };
  task(this, alive_, db);
}

// Marks the first answer, found or not, and warms its cover. Later reads change the facts but not
// the first-screen wait.
void AlbumsScreenModel::headerFactsRead(const std::optional<std::string>& newestPhotoId) {
  if (headerFactsRead_) return;
  headerFactsRead_ = true;
  // Before the header's tile takes it: the tile waits for this decode instead of reading it again.
  if (newestPhotoId && headerCoverWidth_ > 0)
    if (auto hold =
            ThumbLoader::warm(*newestPhotoId, ThumbKind::small, headerCoverWidth_, ThumbLoader::Cover))
      firstScreenCovers_.push_back(std::move(hold));
}

void AlbumsScreenModel::setHeaderFacts(int64_t trashCount, std::optional<std::string> newestPhotoId) {
  // Equal facts stop here, so a new summary value does not rebuild the header for nothing.
  if (trashCount == trashCount_ && newestPhotoId == newestPhotoId_) return;
  trashCount_ = trashCount;
  newestPhotoId_ = std::move(newestPhotoId);
  headerUpdated();
}

void AlbumsScreenModel::headerUpdated() {
  const auto keyed = [](const QVariantList& tiles) {
    QList<QVariantMap> rows;
    // The route serves as the row's id, which lets a tile keep its row when its cover or badge
    // changes. Routes must therefore differ within each list.
    for (const auto& tile : tiles)
      rows.append({{QStringLiteral("id"), tile.toMap().value(QStringLiteral("route"))},
                   {QStringLiteral("tile"), tile}});
    return rows;
  };
  coverTileRows_->setRows(keyed(coverTiles()));
  smallTileRows_->setRows(keyed(smallTiles()));
  Q_EMIT headerChanged();
}

QVariantList AlbumsScreenModel::coverTiles() const {
  QVariantList tiles;
  for (const auto& tile : libraryCoverTiles()) {
    QVariantMap map;
    map["label"] = QString::fromStdString(tile.label);
    map["icon"] = QString::fromStdString(tile.icon);
    map["route"] = QString::fromStdString(tile.route);
    // The calendar shows the newest photo, suggestions the cover of the newest moment.
    std::optional<std::string> cover;
    if (tile.route == "/calendar") cover = newestPhotoId_;
    if (tile.route == "/moments") cover = momentCoverId_;
    map["cover"] = cover ? QString::fromStdString(*cover) : QString();
    QStringList faces;
    if (tile.route == "/people")
      for (const auto& face : peopleFaces_)
        faces << QString::fromStdString(face);
    map["faces"] = faces;
    // People count as covered with at least one face, the map once land is there, and the others
    // by a cover id.
    map["hasCover"] = tile.route == "/people" ? !faces.isEmpty()
                      : tile.route == "/map"  ? mapHasLand_
                                              : cover.has_value();
    tiles.append(map);
  }
  return tiles;
}

QObject* AlbumsScreenModel::mapCover() const {
  return mapCover_;
}

QVariantList AlbumsScreenModel::smallTiles() const {
  QVariantList tiles;
  for (const auto& tile : librarySmallTiles()) {
    QVariantMap map;
    map["label"] = QString::fromStdString(tile.label);
    map["icon"] = QString::fromStdString(tile.icon);
    map["route"] = QString::fromStdString(tile.route);
    map["badge"] = tile.route == "/trash" ? QString::fromStdString(libraryBadgeText(trashCount_)) : QString();
    tiles.append(map);
  }
  return tiles;
}

QVariantMap AlbumsScreenModel::headerLayout(double width, double textScale) const {
  const auto layout = libraryHeaderLayout(width, textScale);
  QVariantMap map;
  map["wide"] = layout.wide;
  map["coversPerRow"] = layout.coversPerRow;
  map["coverWidth"] = layout.coverWidth;
  map["coverHeight"] = layout.coverHeight;
  map["smallPerRow"] = layout.smallPerRow;
  map["smallWidth"] = layout.smallWidth;
  map["smallHeight"] = layout.smallHeight;
  map["height"] = layout.height;
  return map;
}

void AlbumsScreenModel::openRoute(const QString& route) {
  // The shell may not have set a push function; the tap then does nothing.
  if (const auto& push = albumScreenServices().push) push(route.toStdString());
}

// Dragging a selected tile takes the whole shown selection, any other tile just itself. With A and
// C selected, dragging C carries A and C, and dragging B carries B.
std::vector<std::string> AlbumsScreenModel::draggedIds(int index) const {
  if (index < 0 || size_t(index) >= shownIds_.size()) return {};
  const std::string& id = shownIds_[size_t(index)];
  if (selection_.contains(id)) return selection_.shownSelected(shownIds_);
  return {id};
}

QString AlbumsScreenModel::dragPayload(int index) const {
  return QString::fromStdString(encodeAlbumDrag(draggedIds(index)));
}

QString AlbumsScreenModel::dragLabel(int index) const {
  std::vector<std::string> titles;
  for (const auto& row : rowsOf(draggedIds(index)))
    titles.push_back(collectionTitle(row));
  return titles.empty() ? QString() : QString::fromStdString(albumDragLabel(titles));
}

bool AlbumsScreenModel::acceptsDrop(int index, const QString& payload) const {
  if (index < 0 || size_t(index) >= shownIds_.size() || !tree_) return false;
  const auto ids = decodeAlbumDrag(payload.toStdString());
  if (!ids) return false;
  const auto rows = rowsOf(*ids);
  // rowsOf leaves out ids it does not know, so fewer rows than ids means the payload names an
  // album this model lacks, and the whole drop is refused.
  if (rows.size() != ids->size()) return false;
  return acceptsAlbumDrop(tree_.get(), shownIds_[size_t(index)], rows);
}

void AlbumsScreenModel::dropAlbums(int index, const QString& payload) {
  // Checked again at the drop, since the tree or the level may have changed since the hover. It
  // also settles that the index is in range and the payload decodes, which the lines below rely
  // on.
  if (!acceptsDrop(index, payload)) return;
  auto rows = rowsOf(*decodeAlbumDrag(payload.toStdString()));
  auto task = [](AlbumsScreenModel* self, std::shared_ptr<bool> alive,
                 std::vector<sync::db::CollectionRow> rows, std::string target) -> QCoro::Task<> {
    const bool moved = co_await moveAlbumsInto(self->container_, std::move(rows), target);
    // The selection goes only after a move that took place; otherwise it stays for another try.
    if (moved && *alive) self->clearSelection();
  };
  task(this, alive_, std::move(rows), shownIds_[size_t(index)]);
}

void AlbumsScreenModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  rebuildResults();
  Q_EMIT changed();
}

// Keeps the order of the ids and leaves out unknown ones, so callers that need all of them compare
// the sizes.
std::vector<sync::db::CollectionRow> AlbumsScreenModel::rowsOf(const std::vector<std::string>& ids) const {
  std::vector<sync::db::CollectionRow> rows;
  for (const auto& id : ids)
    if (auto found = byId_.find(id); found != byId_.end()) rows.push_back(*found->second);
  return rows;
}

// What the key and button actions work on: the shown selection if there is one, else the focused
// album. The focus is not added to a selection.
std::vector<sync::db::CollectionRow> AlbumsScreenModel::targets() const {
  const auto selected = selection_.shownSelected(shownIds_);
  if (!selected.empty()) return rowsOf(selected);
  if (focused_) return rowsOf({*focused_});
  return {};
}

void AlbumsScreenModel::open(const std::string& id) {
  if (const auto& push = albumScreenServices().push) push("/album/" + id);
}

void AlbumsScreenModel::tap(int index, bool shift, bool command, QObject*) {
  if (index < 0 || size_t(index) >= shownIds_.size()) return;
  const std::string id = shownIds_[size_t(index)];
  if (tapAlbum(selection_, id, shift, command, shownIds_) == AlbumTapResult::open) {
    open(id);
    return;
  }
  // Rebuilds at once rather than queued, so the tile's mark and the selection count change with
  // the tap.
  rebuild();
}

void AlbumsScreenModel::secondaryTap(int index, double x, double y, QObject* tile) {
  if (index < 0 || size_t(index) >= shownIds_.size()) return;
  const std::string id = shownIds_[size_t(index)];
  // While albums are selected this tap toggles instead of opening the menu.
  if (!selection_.shownSelected(shownIds_).empty()) {
    selection_.toggle(id);
    rebuild();
    return;
  }
  auto alive = alive_;
  auto task = [](AlbumsScreenModel* self, std::shared_ptr<bool> alive, QPointer<QObject> tile,
                 sync::db::CollectionRow album, QPointF at) -> QCoro::Task<> {
    // The menu calls this later, so it carries the id by value and checks the flag first.
    std::function<void()> select = [self, alive, id = album.id()] {
      if (!*alive) return;
      self->selection_.toggle(id);
      self->rebuild();
    };
    co_await showAlbumMenu(tile.data(), self->container_, std::move(album), at, select);
  };
  // The id is found for certain: shownIds_ and byId_ are filled from the same rows in the same
  // step of rebuild.
  task(this, alive, tile, *byId_.at(id), QPointF(x, y));
}

void AlbumsScreenModel::focusTile(int index) {
  if (index >= 0 && size_t(index) < shownIds_.size()) focused_ = shownIds_[size_t(index)];
}

void AlbumsScreenModel::blurTile(int index) {
  // The new tile's focus may be reported before the old one's blur. Comparing the id keeps a late
  // blur from clearing the new focus.
  if (index >= 0 && size_t(index) < shownIds_.size() && focused_ == shownIds_[size_t(index)])
    focused_.reset();
}

// Control and Meta both count as command. True tells the caller the key was used; false lets it go
// on.
bool AlbumsScreenModel::key(int key, int modifiers, const QString& text, QObject* screen) {
  AlbumsKey pressed;
  pressed.key = key;
  pressed.text = text.toStdString();
  pressed.command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  pressed.alt = modifiers & Qt::AltModifier;
  pressed.shift = modifiers & Qt::ShiftModifier;
  const AlbumsKeyState state{size_t(selectedCount()), focused_.has_value(), shownIds_.empty()};
  switch (albumsKeyAction(pressed, state)) {
    case AlbumsKeyAction::ignored:
      return false;
    case AlbumsKeyAction::consumed:
      return true;
    case AlbumsKeyAction::clearSelection:
      clearSelection();
      return true;
    case AlbumsKeyAction::selectAll:
      selection_.selectAll(shownIds_);
      rebuild();
      return true;
    case AlbumsKeyAction::newAlbum:
      newAlbum(screen);
      return true;
    case AlbumsKeyAction::move:
      runOnTargets(screen, "move");
      return true;
    case AlbumsKeyAction::merge:
      mergeSelected(screen);
      return true;
    case AlbumsKeyAction::openSearch:
      openSearch(text);
      return true;
    case AlbumsKeyAction::toggleFocused:
      // This action is given only when hasFocused was set, so focused_ holds an id here.
      selection_.toggle(*focused_);
      rebuild();
      return true;
    case AlbumsKeyAction::remove:
      runOnTargets(screen, "delete");
      return true;
    case AlbumsKeyAction::rename:
      runOnTargets(screen, "rename");
      return true;
  }
  return false;
}

void AlbumsScreenModel::openSearch(const QString& initial) {
  searching_ = true;
  // Leaves no focused album behind, so keys that act on one find no target during the search.
  focused_.reset();
  searchText_ = initial;
  rebuildResults();
  Q_EMIT changed();
  Q_EMIT searchFocusRequested();
}

void AlbumsScreenModel::closeSearch() {
  searching_ = false;
  searchText_.clear();
  rebuildResults();
  Q_EMIT changed();
}

void AlbumsScreenModel::clearSelection() {
  // Nothing selected means no change to show, so the rebuild is spared.
  if (selection_.empty()) return;
  selection_.clear();
  rebuild();
}

void AlbumsScreenModel::setSort(int sort) {
  // The range is that of sortLabels, whose positions are cast to AlbumSort: 1 is "Newest photo".
  // The two orders have to stay alike.
  if (sort < 0 || sort > 2) return;
  container_.notifier(albumSortProvider).set(AlbumSort(sort));
}

void AlbumsScreenModel::newAlbum(QObject* context) {
  auto task = [](AlbumsScreenModel* self, std::shared_ptr<bool> alive,
                 QPointer<QObject> context) -> QCoro::Task<> {
    auto name = co_await askAlbumName(context.data(), "New album");
    // A cancelled dialog ends here, and so does a model that went away while the dialog was open;
    // the next step reads its container.
    if (!name || !*alive) co_return;
    auto made = co_await withAlbumWriter<std::string>(
        self->container_,
        [name = *name, parent = self->parentId_](AlbumWriter& writer) -> QCoro::Task<std::string> {
          AlbumWriter* albums = &writer;
          // The create call runs on a worker, with the name and parent copied into it, so it does
          // not depend on the model's members.
          co_return co_await onWorker(
              [albums, name, parent] { return albums->create(name, "album", parent); });
        });
    if (made && *alive) self->open(*made);
  };
  task(this, alive_, context);
}

void AlbumsScreenModel::runOnTargets(QObject* context, const char* action) {
  // The rows are copied before a dialog opens, so the action applies to the albums chosen now even
  // if the selection changes meanwhile.
  auto rows = targets();
  if (rows.empty()) return;
  const std::string which = action;
  if (which == "rename" && rows.size() != 1) return;
  auto task = [](AlbumsScreenModel* self, std::shared_ptr<bool> alive, QPointer<QObject> context,
                 std::vector<sync::db::CollectionRow> rows, std::string which) -> QCoro::Task<> {
    bool changed = false;
    if (which == "move") {
      changed = co_await moveAlbums(context.data(), self->container_, rows);
    } else if (which == "delete") {
      changed = co_await deleteAlbums(context.data(), self->container_, rows);
    } else if (which == "merge") {
      changed = co_await showMergeDialog(context.data(), self->container_, rows);
    } else if (which == "rename") {
      co_await renameAlbum(context.data(), self->container_, rows.front());
      // renameAlbum reports no result here, so the selection is cleared whenever it returns.
      changed = true;
    }
    if (changed && *alive) self->clearSelection();
  };
  task(this, alive_, context, std::move(rows), which);
}

void AlbumsScreenModel::renameSelected(QObject* context) {
  runOnTargets(context, "rename");
}

void AlbumsScreenModel::mergeSelected(QObject* context) {
  // Merging needs two albums. The test is on the selection, so a focused album alone never starts
  // a merge.
  if (selectedCount() < 2) return;
  runOnTargets(context, "merge");
}

void AlbumsScreenModel::moveSelected(QObject* context) {
  runOnTargets(context, "move");
}

void AlbumsScreenModel::deleteSelected(QObject* context) {
  runOnTargets(context, "delete");
}

void AlbumsScreenModel::openResult(int index) {
  // An index from an older result list may be past the end and is ignored; so is the first result
  // of an empty list.
  if (index >= 0 && size_t(index) < resultIds_.size()) open(resultIds_[size_t(index)]);
}

void AlbumsScreenModel::openFirstResult() {
  openResult(0);
}

}  // namespace ombrel
