#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// Asks the search screen to focus its field: every request adds one, and the screen focuses its field
// whenever the number changes.
class SearchFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int requests READ requests NOTIFY requestsChanged)

 public:
  static SearchFocus& instance();
  static SearchFocus* create(QQmlEngine*, QJSEngine*);

  int requests() const { return requests_; }
  Q_INVOKABLE void request();

 Q_SIGNALS:
  void requestsChanged();

 private:
  SearchFocus() = default;
  int requests_ = 0;
};

}  // namespace ombrel
