#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::testing {

// Loads one of the upload screens' QML files into the harness window at the given size; `objects` are
// set on the view as its properties (by name).
QQuickWindow* loadUploadView(UiHarness& ui, const QString& file, const QVariantMap& objects, int width,
                             int height);
QQuickItem* uploadView(UiHarness& ui);

}  // namespace ombrel::testing
