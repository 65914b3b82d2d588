/*
 * Keeps decoded images in a list ordered by last use, with a map from key to list node, so a
 * lookup or an eviction needs no scan. One mutex guards the list, the map, the byte total and the
 * epoch, which must agree. A decoder reads epoch() before it starts and hands the value to put(),
 * which refuses the image if clear() ran in between.
 */
#include "features/library/screens/decoded_thumbs.h"

namespace ombrel {

DecodedThumbs& DecodedThumbs::shared() {
  static DecodedThumbs thumbs;
  return thumbs;
}

std::string DecodedThumbs::keyOf(std::string_view fileId, std::string_view variant) {
  std::string key(fileId);
  // The zero byte keeps "a" with "bc" apart from "ab" with "c".
  key += '\0';
  key += variant;
  return key;
}

QImage DecodedThumbs::find(std::string_view fileId, std::string_view variant) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(keyOf(fileId, variant));
  if (it == entries_.end()) return {};
  // Splicing moves the node without invalidating the iterator the map holds.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->image;
}

void DecodedThumbs::put(std::string_view fileId, std::string_view variant, QImage image, quint64 epoch) {
  const qint64 size = image.sizeInBytes();
  if (image.isNull() || size > bound_) return;
  std::string key = keyOf(fileId, variant);
  std::lock_guard lock(mutex_);
  if (epoch != epoch_) return;
  // A repeated key must lose its old node first: emplace does not overwrite.
  if (auto it = entries_.find(key); it != entries_.end()) erase(it->second);
  order_.push_front(Entry{key, std::string(fileId), std::move(image)});
  entries_.emplace(std::move(key), order_.begin());
  bytes_ += size;
  // Stops at the new entry at the latest, which fits the bound alone.
  while (bytes_ > bound_)
    erase(std::prev(order_.end()));
}

quint64 DecodedThumbs::epoch() const {
  std::lock_guard lock(mutex_);
  return epoch_;
}

void DecodedThumbs::forget(std::string_view fileId) {
  std::lock_guard lock(mutex_);
  for (auto it = order_.begin(); it != order_.end();) {
    auto next = std::next(it);
    if (it->fileId == fileId) erase(it);
    it = next;
  }
}

std::vector<std::string> DecodedThumbs::fileIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(order_.size());
  for (const auto& entry : order_)
    ids.push_back(entry.fileId);
  return ids;
}

void DecodedThumbs::clear() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  entries_.clear();
  order_.clear();
  bytes_ = 0;
}

qint64 DecodedThumbs::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

size_t DecodedThumbs::count() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

void DecodedThumbs::erase(std::list<Entry>::iterator it) {
  bytes_ -= it->image.sizeInBytes();
  // The key lives in the node, so the node goes last.
  entries_.erase(it->key);
  order_.erase(it);
}

}  // namespace ombrel
