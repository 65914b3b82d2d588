#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <string>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What an empty grid says. `blank`: an empty box (trash, review); `noPhotosYet`: the Photos timeline's own
// state, which waits for the library to arrive.
struct EmptyStateText {
  std::string icon;
  std::string title;
  std::string text;
  bool blank = false;
  bool noPhotosYet = false;
  bool operator==(const EmptyStateText&) const = default;
};

EmptyStateText emptyStateFor(TimelineScopeKind kind);
// "favorites", "collection", ... as the QML names the kinds; unknown names read as the Photos timeline.
TimelineScopeKind scopeKindNamed(const QString& name);

// The empty grid's texts for QML: set `scopeKind` and `arrived`.
class TimelineEmptyText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString scopeKind READ scopeKind WRITE setScopeKind NOTIFY changed)
  Q_PROPERTY(bool arrived READ arrived WRITE setArrived NOTIFY changed)
  Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool blank READ blank NOTIFY changed)
  Q_PROPERTY(bool arriving READ arriving NOTIFY changed)
  Q_PROPERTY(bool offersWatchedFolders READ offersWatchedFolders NOTIFY changed)

 public:
  using QObject::QObject;
  QString scopeKind() const { return kindName_; }
  void setScopeKind(const QString& kind);
  bool arrived() const { return arrived_; }
  void setArrived(bool arrived);
  QString iconName() const { return QString::fromStdString(shown().icon); }
  QString title() const { return QString::fromStdString(shown().title); }
  QString text() const { return QString::fromStdString(shown().text); }
  bool blank() const { return shown().blank; }
  bool arriving() const { return text_.noPhotosYet && !arrived_; }
  bool offersWatchedFolders() const { return text_.noPhotosYet && arrived_; }

 Q_SIGNALS:
  void changed();

 private:
  EmptyStateText shown() const;
  QString kindName_ = QStringLiteral("timeline");
  EmptyStateText text_ = emptyStateFor(TimelineScopeKind::timeline);
  bool arrived_ = true;
};

}  // namespace ombrel
