#pragma once

// How the album screens open their dialogs and sheets over the window of the screen that asks, and wait
// for them: the name dialog, the picker, the menu, the merge and deletion dialogs.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string>

class QQuickItem;

namespace ombrel {

// The window content the context's dialogs cover: the context's own window when it is an item, else the
// focused (or the first shown) window; null without one.
QQuickItem* albumDialogHost(QObject* context);

// Opens the module's QML file (a dialog or sheet of the kit with `finished(value)`) over the context's
// window and waits until it closes; an invalid value when dismissed, when there is no window or when the
// window closes first.
QCoro::Task<QVariant> showAlbumDialog(QObject* context, QString file, QVariantMap properties);

// The name, trimmed, or nothing when cancelled or blank. "Create" unless told.
QCoro::Task<std::optional<std::string>> askAlbumName(QObject* context, std::string title,
                                                     std::string confirmLabel = "Create",
                                                     std::string initial = {});

}  // namespace ombrel
