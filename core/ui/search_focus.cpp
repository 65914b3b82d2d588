/*
 * Counts focus requests in one process-wide object shared by C++ and QML, so a repeated request
 * still changes the property.
 */
#include "core/ui/search_focus.h"

#include <QJSEngine>

namespace ombrel {

SearchFocus& SearchFocus::instance() {
  static SearchFocus* focus = new SearchFocus();
  return *focus;
}

SearchFocus* SearchFocus::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine would take ownership and could delete the static object.
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void SearchFocus::request() {
  ++requests_;
  Q_EMIT requestsChanged();
}

}  // namespace ombrel
