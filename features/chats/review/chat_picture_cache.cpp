/*
 * Keeps decoded images in a QCache under a text made from every field of the key, charging each by
 * its size in KiB.
 */
#include "features/chats/review/chat_picture_cache.h"

#include <algorithm>

namespace ombrel::chats {

ChatPictureCache::ChatPictureCache(qsizetype maxBytes) : pictures_(std::max<qsizetype>(1, maxBytes / 1024)) {}

QString ChatPictureCache::text(const Key& key) {
  // The path goes in last, since a "%4" inside it would be replaced by a later arg().
  return QStringLiteral("%1|%2|%3x%4|%5")
      .arg(key.video ? 1 : 0)
      .arg(key.decodeWidth)
      .arg(key.cut.width())
      .arg(key.cut.height())
      .arg(key.path);
}

std::optional<QImage> ChatPictureCache::find(const Key& key) {
  if (const QImage* found = pictures_.object(text(key))) return *found;
  return std::nullopt;
}

void ChatPictureCache::put(const Key& key, const QImage& image) {
  if (image.isNull()) return;
  const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
  // One larger than the whole limit would only empty the cache on its way through.
  if (cost > pictures_.maxCost()) return;
  // The cache owns this copy and deletes it on eviction or replacement.
  pictures_.insert(text(key), new QImage(image), cost);
}

}  // namespace ombrel::chats
