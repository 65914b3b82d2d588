#pragma once

// The original of a pane's frame drawn as a texture over its thumbnail: crisp pixels once the zoom shows
// at least one device pixel for each of them.

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace ombrel::bursts {

class BurstScreenController;

class BurstOriginalItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
  Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY fileIdChanged)
  Q_PROPERTY(bool crisp READ crisp WRITE setCrisp NOTIFY crispChanged)
  // A picture is drawn.
  Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

 public:
  explicit BurstOriginalItem(QQuickItem* parent = nullptr);

  QObject* controller() const;
  void setController(QObject* controller);
  QString fileId() const { return fileId_; }
  void setFileId(const QString& id);
  bool crisp() const { return crisp_; }
  void setCrisp(bool crisp);
  bool drawn() const { return !image_.isNull(); }

 Q_SIGNALS:
  void controllerChanged();
  void fileIdChanged();
  void crispChanged();
  void drawnChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  void refresh();

  QPointer<BurstScreenController> controller_;
  QMetaObject::Connection changed_;
  QString fileId_;
  bool crisp_ = false;
  QImage image_;
  bool imageChanged_ = false;
};

}  // namespace ombrel::bursts
