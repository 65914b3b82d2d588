/*
 * Decides what an album's page shows from three provided values: the album's row, the summaries
 * and the album tree. The listeners keep the latest of each, and update() derives the phase from
 * them, makes the folder model when it is first needed and passes the title on to the attached
 * grid. Choices from the options button or the grid's menu run as coroutines that nobody awaits.
 * These can outlast the model, so they test the shared alive_ flag before they emit leave().
 */
#include "features/albums/screens/album_page_model.h"

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_menu.h"
#include "features/albums/screens/albums_screen_model.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

AlbumPageModel::AlbumPageModel(ProviderContainer& container, std::string id, QObject* parent)
    : QObject(parent), container_(container), id_(std::move(id)) {
  subscriptions_.push_back(container_.listen(
      collectionProvider(id_),
      [this](const AsyncValue<OptionalCollection>& value) {
        if (value.hasError()) {
          phase_ = QStringLiteral("failed");
          const auto known = storage::knownErrorMessage(value.error());
          errorText_ = known ? QString::fromStdString(*known) : QString();
          Q_EMIT changed();
          return;
        }
        if (!value.hasData()) return;
        row_ = *value.value();
        // An album that doesn't exist arrives as data with an empty row; this flag tells that
        // apart from a row that hasn't arrived yet.
        rowKnown_ = true;
        update();
      },
      true));
  subscriptions_.push_back(container_.listen(
      collectionSummariesProvider,
      [this](const AsyncValue<AlbumSummaries>& value) {
        if (value.hasData()) summaries_ = *value.value();
        update();
      },
      true));
  subscriptions_.push_back(container_.listen(
      collectionTreeProvider,
      [this](const AsyncValue<CollectionTreePtr>& value) {
        if (value.hasData()) tree_ = *value.value();
        update();
      },
      true));
}

// Running coroutines hold their own shared_ptr to the flag, so they can still read it after the
// model is gone.
AlbumPageModel::~AlbumPageModel() {
  *alive_ = false;
}

void AlbumPageModel::update() {
  // Starting from the current phase lets "loading" or "failed" stand until the row, the summaries
  // and the tree are all in. Only "gone" needs nothing but the row.
  QString next = phase_;
  if (rowKnown_ && (!row_ || row_->deletedHlc())) {
    next = QStringLiteral("gone");
  } else if (rowKnown_ && summaries_ && tree_) {
    auto found = summaries_->find(id_);
    const int64_t count = found == summaries_->end() ? 0 : found->second.count;
    const bool children = !tree_->childrenOf(id_).empty();
    // An album missing from the summaries counts as 0. With sub-albums and a count of 0 the page
    // is a "folder"; with sub-albums and a count of 3, or with no sub-albums, it is a "grid".
    next = children && count == 0 && !cameraAlbum_ ? QStringLiteral("folder") : QStringLiteral("grid");
  }
  // Made at most once and kept even if the phase goes back to "grid", so the pointer given out by
  // folder() stays valid as long as the model.
  if (next == QStringLiteral("folder") && !folder_)
    folder_ = std::make_unique<AlbumsScreenModel>(container_, id_);
  phase_ = next;
  if (grid_) grid_->setTitle(title());
  Q_EMIT changed();
}

void AlbumPageModel::setCameraAlbum(bool cameraAlbum) {
  if (cameraAlbum == cameraAlbum_) return;
  cameraAlbum_ = cameraAlbum;
  update();
}

QString AlbumPageModel::title() const {
  if (!row_ || row_->deletedHlc()) return QStringLiteral("Album");
  return QString::fromStdString(collectionTitle(*row_));
}

QVariantMap AlbumPageModel::gridPage() const {
  QVariantMap args;
  args["scope"] = QStringLiteral("collection");
  args["collectionId"] = QString::fromStdString(id_);
  args["title"] = title();
  QVariantMap page;
  page["args"] = args;
  page["key"] = QStringLiteral("album-") + QString::fromStdString(id_);
  return page;
}

QObject* AlbumPageModel::folder() const {
  return folder_.get();
}

void AlbumPageModel::newAlbumInside(QObject* context) {
  if (!row_ || row_->deletedHlc()) return;
  // The qualifier is needed: inside the class the plain name finds the member, which hides the
  // free function.
  ombrel::newAlbumInside(context, container_, *row_);
}

void AlbumPageModel::showOptions(QObject* button) {
  if (!row_ || row_->deletedHlc()) return;
  // Everything is passed as a parameter rather than captured: parameters are copied into the
  // coroutine's frame, while captures would die with this lambda when showOptions() returns.
  auto task = [](AlbumPageModel* self, std::shared_ptr<bool> alive, QPointer<QObject> button,
                 sync::db::CollectionRow album) -> QCoro::Task<> {
    const bool deleted = co_await showAlbumMenu(button.data(), self->container_, std::move(album));
    if (deleted && *alive) Q_EMIT self->leave();
  };
  task(this, alive_, button, *row_);
}

void AlbumPageModel::attachGrid(QObject* controller, QObject* item) {
  auto* grid = qobject_cast<TimelineScreenController*>(controller);
  if (!grid) return;
  gridItem_ = item;
  grid_ = grid;
  grid->setTitle(title());
  const auto& services = albumScreenServices();
  const bool severalStores = services.severalStores && services.severalStores();
  std::vector<GridMenuItem> entries;
  // The entries are handed to the grid, so each one checks through a QPointer that the model still
  // exists.
  QPointer<AlbumPageModel> self(this);
  for (const auto& entry : albumMenuEntries(false, severalStores)) {
    const int choice = static_cast<int>(entry.choice);
    entries.push_back({entry.icon, entry.label,
                       [self, choice] {
                         if (self) self->choose(choice);
                       },
                       "", entry.destructive});
  }
  grid->setExtraMenu(std::move(entries));
}

void AlbumPageModel::choose(int choice) {
  if (!row_ || row_->deletedHlc()) return;
  auto task = [](AlbumPageModel* self, std::shared_ptr<bool> alive, QPointer<QObject> item,
                 sync::db::CollectionRow album, AlbumMenuChoice choice) -> QCoro::Task<> {
    const bool deleted = co_await runAlbumChoice(item.data(), self->container_, std::move(album), choice);
    if (deleted && *alive) Q_EMIT self->leave();
  };
  task(this, alive_, gridItem_, *row_, static_cast<AlbumMenuChoice>(choice));
}

QObject* AlbumPages::open(QObject* screen, const QVariant& page) {
  const QString id =
      page.toMap().value(QStringLiteral("args")).toMap().value(QStringLiteral("id")).toString();
  // Without an id there is no album to follow, so the caller gets null instead of a model.
  if (id.isEmpty()) return nullptr;
  return new AlbumPageModel(container_, id.toStdString(), screen);
}

}  // namespace ombrel
