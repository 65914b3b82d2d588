#pragma once

// The one album menu, wherever an album shows: a popup at the pointer or below the calling control on
// wide windows, a sheet headed by the album's title on narrow ones.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/albums/screens/album_menu_choices.h"

#include "core/container/provider_container.h"

#include <QPointF>
#include <QString>
#include <QVariantList>

class QObject;

namespace ombrel {

// True only when the album was deleted. `at`: a position in the window; without it the popup opens
// below the calling control (`context`, an item). `onSelect` adds "Select".
QCoro::Task<bool> showAlbumMenu(QObject* context, ProviderContainer& container, sync::db::CollectionRow album,
                                std::optional<QPointF> at = std::nullopt,
                                std::function<void()> onSelect = {});
QCoro::Task<bool> runAlbumChoice(QObject* context, ProviderContainer& container,
                                 sync::db::CollectionRow album, AlbumMenuChoice choice,
                                 std::function<void()> onSelect = {});

// A popup menu just below the control, left-aligned with it: `entries` as [{choice, icon, label}], the
// last one set apart and destructive when `removal` is given. The chosen entry's `choice`, or empty.
QCoro::Task<QString> showMenuBelow(QObject* control, QVariantList entries, QVariant removal = {});

}  // namespace ombrel
