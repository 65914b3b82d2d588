#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// The screens that feature libraries provide, by route screen name: the QML file and the view object it
// is given as `model`. A name without an entry shows the "not built yet" page.
class FeatureScreens : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Grows with every change, so that bindings over the lookups below follow new entries and models.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

 public:
  static FeatureScreens& instance();
  static FeatureScreens* create(QQmlEngine*, QJSEngine*);

  void add(const QString& screen, const QString& url);
  void setModel(const QString& screen, QObject* model);
  // A screen the app is likely to open first: its QML is compiled on the engine's loading thread as soon
  // as the window's first page asks for the screens, so that opening it later only makes its objects.
  void compileAhead(const QString& screen);
  Q_INVOKABLE QString urlOf(const QString& screen) const { return urls_.value(screen); }
  Q_INVOKABLE QObject* modelOf(const QString& screen) const { return models_.value(screen); }
  int revision() const { return revision_; }

 Q_SIGNALS:
  void changed();

 private:
  FeatureScreens() = default;
  void compileOn(QQmlEngine* engine, const QString& screen);
  QHash<QString, QString> urls_;
  QStringList ahead_;
  // The engines the screens were asked from; the compiled components are the engines' children.
  QList<QPointer<QQmlEngine>> engines_;
  QHash<QString, QPointer<QObject>> models_;
  int revision_ = 0;
};

}  // namespace ombrel
