/*
 * Shows an album's menu and carries out what was picked. showAlbumMenu gathers the entries,
 * presents them as a popup or a sheet depending on the window content's width, and turns the name
 * that comes back into a choice for runAlbumChoice, which awaits the matching album action. The
 * result is true only when the album's deletion was written; other choices give false even if they
 * changed something.
 */
#include "features/albums/screens/album_menu.h"

#include "features/albums/data/collection_title.h"
#include "features/albums/screens/album_actions.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_dialogs.h"

namespace ombrel {

namespace {

// The choice crosses into QML as its name, which albumMenuChoiceFromName must be able to read back
// after the menu closes.
QVariantMap menuEntryMap(const AlbumMenuEntry& entry) {
  QVariantMap map;
  map["choice"] = QString::fromStdString(albumMenuChoiceName(entry.choice));
  map["icon"] = QString::fromStdString(entry.icon);
  map["label"] = QString::fromStdString(entry.label);
  return map;
}

// Where a popup opens below the control, in the coordinates of its window's content.
std::optional<QPointF> belowControl(QObject* control) {
  auto* item = qobject_cast<QQuickItem*>(control);
  QQuickItem* host = albumDialogHost(control);
  if (!item || !host || item == host) return std::nullopt;
  // The control's bottom left corner: a control 40 high at (10, 100) in the content gives (10,
  // 140).
  return item->mapToItem(host, QPointF(0, item->height()));
}

QCoro::Task<QString> openMenuPopup(QObject* context, QVariantList entries, QVariant removal, QPointF at) {
  QVariantMap properties;
  properties["entries"] = entries;
  if (removal.isValid()) properties["removal"] = removal;
  properties["atX"] = at.x();
  properties["atY"] = at.y();
  const QVariant value = co_await showAlbumDialog(context, QStringLiteral("AlbumMenu.qml"), properties);
  // A dismissed menu gives an empty string, which showAlbumMenu takes as no choice.
  co_return value.isValid() ? value.toString() : QString();
}

}  // namespace

QCoro::Task<QString> showMenuBelow(QObject* control, QVariantList entries, QVariant removal) {
  // With no place to be found the menu opens at (0, 0), the content's top left corner.
  const QPointF at = belowControl(control).value_or(QPointF());
  co_return co_await openMenuPopup(control, std::move(entries), std::move(removal), at);
}

QCoro::Task<bool> showAlbumMenu(QObject* context, ProviderContainer& container, sync::db::CollectionRow album,
                                std::optional<QPointF> at, std::function<void()> onSelect) {
  // The caller may be destroyed while the menu is open; this pointer then reads null and is
  // checked before context is used again.
  QPointer<QObject> caller = context;
  const auto& services = albumScreenServices();
  // An unset std::function throws when called, so it is tested first; unset counts as a single
  // store.
  const bool severalStores = services.severalStores && services.severalStores();
  QVariantList entries;
  QVariant removal;
  for (const auto& entry : albumMenuEntries(bool(onSelect), severalStores)) {
    // Removal is kept out of the list because both menus take it as a property of its own.
    if (entry.choice == AlbumMenuChoice::remove)
      removal = menuEntryMap(entry);
    else
      entries.append(menuEntryMap(entry));
  }
  QQuickItem* host = albumDialogHost(context);
  if (!host) co_return false;
  QString chosen;
  if (albumMenuIsPopup(host->width())) {
    // A given point must be in window content coordinates, like those from belowControl, since
    // both end up as atX and atY.
    const QPointF place = at ? *at : belowControl(context).value_or(QPointF());
    chosen = co_await openMenuPopup(context, entries, removal, place);
  } else {
    QVariantMap properties;
    properties["albumTitle"] = QString::fromStdString(collectionTitle(album));
    properties["entries"] = entries;
    properties["removal"] = removal;
    const QVariant value =
        co_await showAlbumDialog(context, QStringLiteral("AlbumMenuSheet.qml"), properties);
    if (value.isValid()) chosen = value.toString();
  }
  AlbumMenuChoice choice{};
  // The choice is read only if the name was recognised, so its initial value never runs an action.
  if (chosen.isEmpty() || !caller || !albumMenuChoiceFromName(chosen.toStdString(), choice)) co_return false;
  co_return co_await runAlbumChoice(context, container, std::move(album), choice, std::move(onSelect));
}

// The album and onSelect are held by value to last through the waits; the container is a reference
// and has to outlive the task.
QCoro::Task<bool> runAlbumChoice(QObject* context, ProviderContainer& container,
                                 sync::db::CollectionRow album, AlbumMenuChoice choice,
                                 std::function<void()> onSelect) {
  switch (choice) {
    case AlbumMenuChoice::select:
      if (onSelect) onSelect();
      co_return false;
    case AlbumMenuChoice::rename:
      co_await renameAlbum(context, container, album);
      co_return false;
    case AlbumMenuChoice::move:
      co_await moveAlbums(context, container, {album});
      co_return false;
    case AlbumMenuChoice::newInside:
      co_await newAlbumInside(context, container, album);
      co_return false;
    case AlbumMenuChoice::shareLink:
      co_await shareSelectionAsLink(context, container, AlbumShare{album.id(), collectionTitle(album)});
      co_return false;
    case AlbumMenuChoice::keepIn:
      // Without this service the choice does nothing.
      if (const auto& keepIn = albumScreenServices().keepIn)
        co_await keepIn(context, album.id(), collectionTitle(album));
      co_return false;
    case AlbumMenuChoice::remove:
      co_return co_await deleteAlbums(context, container, {album});
  }
  co_return false;
}

}  // namespace ombrel
