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
// An item of the window by its object name, also in list delegates and open dialogs.
QQuickItem* findItem(QQuickWindow* window, const QString& objectName);
// Clicks the middle of the named item and lets the window settle; false when there is no such item.
bool clickItem(UiHarness& ui, QQuickWindow* window, const QString& objectName);
// Looks at both palettes: returns the problems of the comparison with "<name>-light" and "<name>-dark".
QString screenshotsInBothPalettes(UiHarness& ui, const QString& name);

}  // namespace ombrel::testing
