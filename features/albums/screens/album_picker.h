#pragma once

// The one sheet through which the app asks for an album: add to an album, choose where albums go, or
// name an existing album for another feature.

#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <string>

#include "features/albums/data/album_providers.h"
#include "features/albums/screens/album_picker_list.h"
#include "features/library/actions/action_notices.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace ombrel {

// Where albums go: an album, or none for the top level.
struct AlbumParentChoice {
  std::optional<std::string> parentId;
  bool operator==(const AlbumParentChoice&) const = default;
};

// The sheet's state: the albums, tree, recent picks, summaries and covers as they arrive, the search text
// and the rows built from them. Closing values: {"topLevel": bool, "albumId": id or absent}.
class AlbumPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  // "loading", "failed" or "list".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)

 public:
  AlbumPickerModel(ProviderContainer& container, AlbumPickerConfig config, QObject* parent = nullptr);
  ~AlbumPickerModel() override;

  QString title() const { return QString::fromStdString(config_.title); }
  QString phase() const { return phase_; }
  QVariantList rows() const { return rows_; }
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  const AlbumPickerList& list() const { return list_; }

  // The closing value of a row (undefined for rows that are not picked); of the default pick on Return.
  Q_INVOKABLE QVariant resultOf(int row) const;
  Q_INVOKABLE QVariant submitted() const;

 Q_SIGNALS:
  void changed();

 private:
  void rebuildIndex();
  void rebuildRows();

  ProviderContainer& container_;
  AlbumPickerConfig config_;
  QString phase_ = QStringLiteral("loading");
  QString searchText_;
  CollectionRows albums_;
  CollectionTreePtr tree_;
  AlbumSummaries summaries_;
  ChosenCovers covers_;
  std::vector<std::string> recents_;
  AlbumPickerIndex index_;
  AlbumPickerList list_;
  QVariantList rows_;
  std::vector<Subscription> subscriptions_;
};

// The picked or newly made album's id ("Add to album" unless told); remembered as a recent pick.
QCoro::Task<std::optional<std::string>> showAlbumPicker(QObject* context, ProviderContainer& container,
                                                        std::string title = "Add to album",
                                                        std::optional<std::string> excludeCollectionId = {});
// Where albums go; none when closed. Remembered unless the top level was chosen.
QCoro::Task<std::optional<AlbumParentChoice>> pickAlbumParent(QObject* context, ProviderContainer& container,
                                                              std::set<std::string> exclude,
                                                              bool allowTopLevel, std::string title);
// An existing album; nothing new, nothing remembered.
QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, ProviderContainer& container,
                                                  std::string title);

// The file actions' pickers with the album picker; the date picker and the question come from `others`
// (none without them).
class AlbumActionPickers final : public ActionPickers {
 public:
  AlbumActionPickers(ProviderContainer& container, std::shared_ptr<ActionPickers> others = nullptr)
      : container_(container), others_(std::move(others)) {}
  QCoro::Task<std::optional<std::string>> pickAlbum(QObject* context, std::string title,
                                                    std::optional<std::string> excludeId) override;
  QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject* context, WallClock start) override;
  QCoro::Task<bool> confirm(QObject* context, ActionQuestion question) override;

 private:
  ProviderContainer& container_;
  std::shared_ptr<ActionPickers> others_;
};

}  // namespace ombrel
