#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace ombrel::chats {

// The tile pictures one review has made, cut to their tiles, so that scrolling back shows them at once
// instead of decoding the chat's full-size photo again. Least recently shown go first past the limit.
// UI thread only.
class ChatPictureCache {
 public:
  struct Key {
    QString path;
    bool video = false;
    int decodeWidth = 0;
    // The tile's own pixels; empty for a fitted picture.
    QSize cut;
  };

  explicit ChatPictureCache(qsizetype maxBytes = qsizetype(48) << 20);

  std::optional<QImage> find(const Key& key);
  void put(const Key& key, const QImage& image);

 private:
  static QString text(const Key& key);
  // Costs in KiB, so that a large limit fits QCache's int cost.
  QCache<QString, QImage> pictures_;
};

}  // namespace ombrel::chats
