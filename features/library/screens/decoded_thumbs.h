#pragma once

#include <QImage>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel {

// Thumbnails decoded as they are shown, kept across controls so a control that finds its picture here
// shows it in its first frame. Bounded in bytes: past the bound the least recently used go first. Any
// thread.
class DecodedThumbs {
 public:
  // About 270 grid cells decoded 256 px on the shorter side (350 KiB each), a few screens of the densest
  // grid on a large display, or two dozen 1024 px large thumbnails: scrolling back finds what was just
  // shown, and the bound stays small beside the encoded thumbnail memory.
  static constexpr qint64 kByteBound = 96LL * 1024 * 1024;

  explicit DecodedThumbs(qint64 byteBound = kByteBound) : bound_(byteBound) {}
  // The one the thumbnail controls share; the app lock and signing out clear it.
  static DecodedThumbs& shared();

  // `variant` names everything besides the file that makes its decoded picture differ. Null when absent;
  // a hit counts as a use.
  QImage find(std::string_view fileId, std::string_view variant);
  // `epoch` is epoch() read when the decode started: a decode that a clear overtook is not kept.
  void put(std::string_view fileId, std::string_view variant, QImage image, quint64 epoch);
  quint64 epoch() const;
  // Every variant of one file, when its thumbnail may have changed.
  void forget(std::string_view fileId);
  void clear();
  qint64 bytes() const;
  size_t count() const;
  // The files held, most recently used first.
  std::vector<std::string> fileIds() const;

 private:
  struct Entry {
    std::string key;
    std::string fileId;
    QImage image;
  };
  static std::string keyOf(std::string_view fileId, std::string_view variant);
  void erase(std::list<Entry>::iterator it);

  const qint64 bound_;
  mutable std::mutex mutex_;
  // Most recently used first.
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
  qint64 bytes_ = 0;
  quint64 epoch_ = 0;
};

}  // namespace ombrel
