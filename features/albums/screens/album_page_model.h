#pragma once

// One album's page (/album/<id>): the photo grid of the album, or, for an album that holds only
// sub-albums, the albums screen of that parent; "no longer exists" once it is deleted.

#include <memory>
#include <optional>
#include <string>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/album_providers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace ombrel {

class AlbumsScreenModel;
class TimelineScreenController;

class AlbumPageModel : public QObject {
  Q_OBJECT
  // "loading", "gone", "failed", "grid" or "folder".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // The photo grid's page for the album's scope.
  Q_PROPERTY(QVariantMap gridPage READ gridPage NOTIFY changed)
  // The folder view's model.
  Q_PROPERTY(QObject* folder READ folder NOTIFY changed)
  // A camera's pulls fill the album: it stays a photo grid, with the camera's strip above the photos.
  Q_PROPERTY(bool cameraAlbum READ cameraAlbum WRITE setCameraAlbum NOTIFY changed)

 public:
  AlbumPageModel(ProviderContainer& container, std::string id, QObject* parent = nullptr);
  ~AlbumPageModel() override;

  QString phase() const { return phase_; }
  QString title() const;
  QString errorText() const { return errorText_; }
  QVariantMap gridPage() const;
  QObject* folder() const;
  bool cameraAlbum() const { return cameraAlbum_; }
  void setCameraAlbum(bool cameraAlbum);

  // Ctrl+N: a new album inside this one.
  Q_INVOKABLE void newAlbumInside(QObject* context);
  // The folder view's "Album options" below the button; leaves the page when the album was deleted.
  Q_INVOKABLE void showOptions(QObject* button);
  // The photo grid's controller and item: the grid's menu gets the album's own entries ("Rename" to
  // "Delete album"), each run as the album menu runs it; the item hosts their dialogs.
  Q_INVOKABLE void attachGrid(QObject* controller, QObject* item);

 Q_SIGNALS:
  void changed();
  void leave();

 private:
  void update();
  void choose(int choice);

  ProviderContainer& container_;
  std::string id_;
  QString phase_ = QStringLiteral("loading");
  QString errorText_;
  std::optional<sync::db::CollectionRow> row_;
  bool rowKnown_ = false;
  bool cameraAlbum_ = false;
  AlbumSummaries summaries_;
  CollectionTreePtr tree_;
  std::unique_ptr<AlbumsScreenModel> folder_;
  QPointer<QObject> gridItem_;
  // The grid's header shows the album's name: a rename here or on another device reaches it.
  QPointer<TimelineScreenController> grid_;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The route's model: makes each page's own model.
class AlbumPages : public QObject {
  Q_OBJECT
 public:
  explicit AlbumPages(ProviderContainer& container, QObject* parent = nullptr)
      : QObject(parent), container_(container) {}
  // `page`: the router's page, whose args hold the id; the model lives as long as `screen`.
  Q_INVOKABLE QObject* open(QObject* screen, const QVariant& page);

 private:
  ProviderContainer& container_;
};

}  // namespace ombrel
