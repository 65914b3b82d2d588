#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/values/thumb_kind.h"
#include "core_base/src/bytes.h"

namespace ombrel::library {

// What a thumbnail control needs from library access: the memory cache, one read-or-fetch per request,
// dropping a damaged copy, and whether a file still waits to upload. The app backs it with the cache and
// the fetcher; tests with a fake.
class ThumbSource {
 public:
  using Picture = std::shared_ptr<const Bytes>;
  virtual ~ThumbSource() = default;

  // The opened bytes when they are in memory now, else null; never blocks.
  virtual Picture memoryHit(std::string_view fileId, ThumbKind kind) = 0;
  // Reads the cache, else fetches; `done` is called once, on any thread, with the bytes or null when
  // there is no thumbnail (or it could not be had).
  virtual void request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) = 0;
  // Forgets the cached copy, so a damaged file is not served again.
  virtual void drop(std::string_view fileId, ThumbKind kind) = 0;
  // The file is still waiting to upload (its thumbnail is not in the store yet).
  virtual bool isPending(std::string_view fileId) = 0;
};

}  // namespace ombrel::library
