#pragma once

// The albums screen's state ("Library", and an album's folder of sub-albums): the shown level in the
// chosen order, the selection, search, and the actions, which go through the album flows.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ui/keyed_list_model.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/album_providers.h"
#include "features/albums/screens/album_tile_rows.h"
#include "features/albums/screens/albums_screen_kernel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace ombrel {

class MapCoverSource;

class AlbumsScreenModel : public QObject {
  Q_OBJECT
  // "loading", "failed" or "grid".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(bool topLevel READ topLevel CONSTANT)
  // The shown level's tiles, roles albumId, title, detail, coverFileId, selected and device. A change
  // updates the tiles it touches in place, so the grid keeps its delegates and their pictures.
  Q_PROPERTY(QObject* tileRows READ tileRows CONSTANT)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
  // [{id, title, subtitle, coverFileId}] while searching.
  Q_PROPERTY(QVariantList results READ results NOTIFY changed)
  // "No albums yet" unless the library's data is still arriving.
  Q_PROPERTY(bool arriving READ arriving NOTIFY changed)
  Q_PROPERTY(int sort READ sort NOTIFY changed)
  Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
  // The library header: [{label, icon, route, cover, faces, hasCover}] and [{label, icon, route, badge}].
  // People's cover is its faces, the map's the picture of `mapCover`.
  Q_PROPERTY(QVariantList coverTiles READ coverTiles NOTIFY headerChanged)
  Q_PROPERTY(QObject* mapCover READ mapCover CONSTANT)
  Q_PROPERTY(QVariantList smallTiles READ smallTiles NOTIFY headerChanged)
  // The same tiles keyed by route, one role "tile": a change updates its tile in place, so the header keeps
  // its items and pictures.
  Q_PROPERTY(QObject* coverTileRows READ coverTileRows CONSTANT)
  Q_PROPERTY(QObject* smallTileRows READ smallTileRows CONSTANT)
  // The first screen's covers are decoded: the screen says when its window has drawn them.
  Q_PROPERTY(bool awaitsFirstFrame READ awaitsFirstFrame NOTIFY awaitsFirstFrameChanged)

 public:
  // `parentId`: the album whose sub-albums show; none for the top level.
  AlbumsScreenModel(ProviderContainer& container, std::optional<std::string> parentId = std::nullopt,
                    QObject* parent = nullptr);
  ~AlbumsScreenModel() override;

  QString phase() const { return phase_; }
  QString errorText() const { return errorText_; }
  QString title() const;
  QString path() const;
  bool topLevel() const { return !parentId_; }
  // The shown tiles as maps {id, title, detail, coverFileId, selected, device}.
  QVariantList tiles() const { return tileRows_->maps(); }
  QObject* tileRows() const { return tileRows_; }
  int selectedCount() const { return int(selection_.shownSelected(shownIds_).size()); }
  QString selectionTitle() const;
  bool searching() const { return searching_; }
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  QVariantList results() const { return results_; }
  bool arriving() const { return arriving_; }
  int sort() const { return int(sort_); }
  QStringList sortLabels() const;
  const std::vector<std::string>& shownIds() const { return shownIds_; }
  const AlbumSelection& selection() const { return selection_; }

  QVariantList coverTiles() const;
  // The header's map picture; none in the folder view.
  QObject* mapCover() const;
  // The cover faces of the first four people shown, in order.
  const std::vector<std::string>& peopleFaces() const { return peopleFaces_; }
  QVariantList smallTiles() const;
  QObject* coverTileRows() const { return coverTileRows_; }
  QObject* smallTileRows() const { return smallTileRows_; }
  // Trash count and newest photo, as the header shows them.
  void setHeaderFacts(int64_t trashCount, std::optional<std::string> newestPhotoId);

  Q_INVOKABLE int columnsFor(double width) const { return albumGridColumns(width); }
  // The grid's first screen: how many tiles it shows and their covers' pixel width. Its covers are read
  // and decoded as soon as the albums are known, while the grid is still making its tiles.
  // The header's cover tiles' pixel width too, for the newest photo's picture.
  Q_INVOKABLE void setFirstScreen(int tiles, int coverPixelWidth, int headerCoverPixelWidth = 0);
  bool awaitsFirstFrame() const { return awaitsFirstFrame_; }
  // A frame was drawn after the first screen's covers were decoded: what waited for them starts.
  Q_INVOKABLE void firstScreenDrawn();
  // {wide, coversPerRow, coverWidth, coverHeight, smallPerRow, smallWidth, smallHeight}.
  Q_INVOKABLE QVariantMap headerLayout(double width, double textScale) const;
  Q_INVOKABLE void openRoute(const QString& route);
  // Dragging the tile at `index`: the selected shown albums when it is selected, else it alone.
  Q_INVOKABLE QString dragPayload(int index) const;
  Q_INVOKABLE QString dragLabel(int index) const;
  // Whether the albums of a payload may go into the tile's album: never into themselves or below.
  Q_INVOKABLE bool acceptsDrop(int index, const QString& payload) const;
  // Moves them there; the selection clears once they moved.
  Q_INVOKABLE void dropAlbums(int index, const QString& payload);
  // A primary tap on the tile at `index`: opens, toggles or extends.
  Q_INVOKABLE void tap(int index, bool shift, bool command, QObject* tile);
  // Right click or long press: the album menu at the window position with nothing selected, else a toggle.
  Q_INVOKABLE void secondaryTap(int index, double x, double y, QObject* tile);
  Q_INVOKABLE void focusTile(int index);
  Q_INVOKABLE void blurTile(int index);
  // The list's keys; true when consumed.
  Q_INVOKABLE bool key(int key, int modifiers, const QString& text, QObject* screen);
  Q_INVOKABLE void openSearch(const QString& initial = {});
  Q_INVOKABLE void closeSearch();
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void setSort(int sort);
  Q_INVOKABLE void newAlbum(QObject* context);
  Q_INVOKABLE void renameSelected(QObject* context);
  Q_INVOKABLE void mergeSelected(QObject* context);
  Q_INVOKABLE void moveSelected(QObject* context);
  Q_INVOKABLE void deleteSelected(QObject* context);
  Q_INVOKABLE void openResult(int index);
  // Enter in the search field: the first result.
  Q_INVOKABLE void openFirstResult();

 Q_SIGNALS:
  void changed();
  // The header's tiles changed (its covers, faces, map or badge).
  void headerChanged();
  // After a typed character opened search: the field takes the focus.
  void searchFocusRequested();
  void awaitsFirstFrameChanged();

 private:
  void rebuild();
  // The inputs' values come one by one, often one right after another (the first opening has them all
  // at once): one rebuild once the values already on their way are in.
  void rebuildSoon();
  void readHeaderFacts();
  // The header's rows follow its facts, then `headerChanged` goes out.
  void headerUpdated();
  void rebuildResults();
  void warmFirstScreen();
  // The newest photo is known (or could not be read): its cover is decoded for the header at once.
  void headerFactsRead(const std::optional<std::string>& newestPhotoId);
  // Once the grid's and the header's first covers are on their way: what waits for them is set going.
  void afterFirstScreen();
  // The tile of a shown album as the inputs hold now.
  AlbumTileRow tileOf(const std::string& id) const;
  // The newest moment's cover for the Suggestions tile; the tile shows plain until it is in.
  void listenToMoments();
  std::vector<sync::db::CollectionRow> targets() const;
  std::vector<sync::db::CollectionRow> rowsOf(const std::vector<std::string>& ids) const;
  std::vector<std::string> draggedIds(int index) const;
  void open(const std::string& id);
  // Runs an action on the targets; the selection clears when it reports a change.
  void runOnTargets(QObject* context, const char* action);

  ProviderContainer& container_;
  std::optional<std::string> parentId_;
  QString phase_ = QStringLiteral("loading");
  QString errorText_;
  CollectionRows sorted_;
  CollectionTreePtr tree_;
  AlbumSummaries summaries_;
  ChosenCovers covers_;
  AlbumSort sort_ = AlbumSort::name;
  bool arriving_ = false;
  std::vector<std::string> shownIds_;
  // The same ids as the grid's keys, made once a level.
  std::vector<QString> shownKeys_;
  // The albums by id, pointing into `byIdRows_`, the list they were made from, which it keeps: no copy of
  // every album's row on each opening.
  std::unordered_map<std::string, const sync::db::CollectionRow*> byId_;
  CollectionRows byIdRows_;
  // The albums and the tree that `byId_` and `shownIds_` were made from.
  std::pair<const void*, const void*> levelOf_{nullptr, nullptr};
  AlbumTileRows* tileRows_ = nullptr;
  // The inputs of the last rebuild, which the tiles are made from.
  struct TileInputs {
    AlbumSummaries summaries;
    ChosenCovers covers;
    CollectionTreePtr tree;
  } tileInputs_;
  KeyedListModel* coverTileRows_ = nullptr;
  KeyedListModel* smallTileRows_ = nullptr;
  QVariantList results_;
  std::vector<std::string> resultIds_;
  AlbumSelection selection_;
  std::optional<std::string> focused_;
  int64_t trashCount_ = 0;
  std::optional<std::string> newestPhotoId_;
  std::optional<std::string> momentCoverId_;
  bool listensToMoments_ = false;
  bool awaitsFirstFrame_ = false;
  std::vector<std::string> peopleFaces_;
  MapCoverSource* mapCover_ = nullptr;
  bool mapHasLand_ = false;
  int firstScreenTiles_ = 0;
  int firstScreenWidth_ = 0;
  int headerCoverWidth_ = 0;
  bool headerFactsRead_ = false;
  // Whether the moments wait for the first screen's covers already.
  bool firstScreenWaited_ = false;
  // Once a rebuild had the covers the first screen shows: later ones leave the decodes to the tiles.
  bool firstScreenWarmed_ = false;
  std::vector<std::shared_ptr<void>> firstScreenCovers_;
  bool searching_ = false;
  bool rebuildQueued_ = false;
  QString searchText_;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
