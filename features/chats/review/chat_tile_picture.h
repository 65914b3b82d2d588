#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <atomic>
#include <memory>

#include "features/chats/review/chat_tile_marks.h"

namespace ombrel::chats {

// A chat photo or a video's still, decoded off the UI thread through the media decoder's pixel limit and
// drawn cropped to fill; nothing while it loads or when it cannot be decoded.
class ChatTilePicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY pathChanged)
  // Whole, fitted, rather than cropped.
  Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY pathChanged)
  Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY pathChanged)
  Q_PROPERTY(QObject* review READ review WRITE setReview NOTIFY pathChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  // The picture came later than a glance after it was asked for: it fades in rather than appears.
  Q_PROPERTY(bool late READ late NOTIFY lateChanged)
  // The width over the height of what it holds (a cropped tile's own cut); 0 until it is there.
  Q_PROPERTY(double aspect READ aspect NOTIFY loadedChanged)
  // The tile's veil and marks, drawn over the picture when they do not stand alone.
  Q_PROPERTY(ombrel::chats::ChatTileMarks* marks READ marks WRITE setMarks NOTIFY marksChanged)

 public:
  static constexpr qint64 kLateMs = 100;

  explicit ChatTilePicture(QQuickItem* parent = nullptr);

  QString path() const { return path_; }
  void setPath(const QString& path);
  bool video() const { return video_; }
  void setVideo(bool video);
  bool fit() const { return fit_; }
  void setFit(bool fit);
  int decodeWidth() const { return decodeWidth_; }
  void setDecodeWidth(int width);
  QObject* review() const { return review_; }
  void setReview(QObject* review);
  bool loaded() const { return !image_.isNull(); }
  bool late() const { return late_; }
  double aspect() const { return image_.isNull() ? 0.0 : double(image_.width()) / image_.height(); }
  ChatTileMarks* marks() const { return marks_; }
  void setMarks(ChatTileMarks* marks);
  ~ChatTilePicture() override;
  void paint(QPainter* painter) override;
  void componentComplete() override;

 Q_SIGNALS:
  void pathChanged();
  void loadedChanged();
  void lateChanged();
  void marksChanged();

 private:
  void load();
  void showPicture(QImage image, bool late);
  QString path_;
  bool video_ = false;
  bool fit_ = false;
  int decodeWidth_ = 132;
  QObject* review_ = nullptr;
  QImage image_;
  int generation_ = 0;
  // The generation the tile wants, read by the decoding thread: a tile that scrolled on, was reused for
  // another photo or went away before its decode started costs the pool nothing.
  std::shared_ptr<std::atomic<int>> wanted_ = std::make_shared<std::atomic<int>>(0);
  QElapsedTimer asked_;
  bool late_ = false;
  QPointer<ChatTileMarks> marks_;
  QMetaObject::Connection marksConnection_;
};

}  // namespace ombrel::chats
