#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "features/people/providers/people_providers.h"

namespace ombrel {

// The search screen's strip of named people: follows the people index only while there is search text.
// Each chip is a map with "key", "faceId" (the top face) and "label".
class PeopleSearchStripView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the search screen's wiring")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)

 public:
  using Push = std::function<void(const std::string& location)>;
  PeopleSearchStripView(ProviderContainer& container, Push push, QObject* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QVariantList chips() const { return chips_; }
  bool following() const { return subscription_.isOpen(); }
  // Opens the person in the People branch.
  Q_INVOKABLE void openPerson(const QString& key);

 Q_SIGNALS:
  void textChanged();
  void chipsChanged();

 private:
  void rebuild();
  ProviderContainer& container_;
  Push push_;
  QString text_;
  PeopleIndexPtr index_;
  QVariantList chips_;
  Subscription subscription_;
};

}  // namespace ombrel
