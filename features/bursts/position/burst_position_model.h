/*
 * Exposes the burst position calculation to QML as an element with three writable inputs and five
 * read-only outputs. The inputs can be set in any order, because each change recomputes from all
 * three. The outputs are read from one stored result, so they agree with one another.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include "features/bursts/position/burst_position.h"

namespace ombrel::bursts {

// The burst position control's state: given the burst's frames, the shown id and which frames are merged
// photos, it says whether it shows and what.
class BurstPositionModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // In grid order (newest first).
  Q_PROPERTY(QStringList frames READ frames WRITE setFrames NOTIFY inputChanged)
  Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY inputChanged)
  Q_PROPERTY(QStringList mergedIds READ mergedIds WRITE setMergedIds NOTIFY inputChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY positionChanged)
  Q_PROPERTY(QString icon READ icon NOTIFY positionChanged)
  Q_PROPERTY(QString text READ text NOTIFY positionChanged)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY positionChanged)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY positionChanged)

 public:
  explicit BurstPositionModel(QObject* parent = nullptr) : QObject(parent) {}

  QStringList frames() const { return frames_; }
  void setFrames(const QStringList& frames);
  QString fileId() const { return fileId_; }
  void setFileId(const QString& id);
  QStringList mergedIds() const { return merged_; }
  void setMergedIds(const QStringList& ids);
  bool shown() const { return position_.shown; }
  // The result holds UTF-8 standard strings, which this and the getters below convert on each
  // read.
  QString icon() const { return QString::fromStdString(position_.icon); }
  QString text() const { return QString::fromStdString(position_.text); }
  QString tooltip() const { return QString::fromStdString(position_.tooltip); }
  QString accessibleName() const { return QString::fromStdString(position_.accessibleName); }
  // Refers to the stored result itself, so its content changes with a later update and it must not
  // outlive the model.
  const BurstPosition& position() const { return position_; }

 Q_SIGNALS:
  // Shared by the three inputs, so bindings to the other two are evaluated again as well.
  void inputChanged();
  void positionChanged();

 private:
  // Has to run after the changed input is stored, since it reads the members and takes no
  // arguments.
  void update();

  QStringList frames_;
  QString fileId_;
  QStringList merged_;
  // Starts hidden, which is also what empty inputs give, so nothing has to be computed on
  // construction.
  BurstPosition position_;
};

}  // namespace ombrel::bursts
