#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/values/thumb_kind.h"
#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_edit.h"

namespace ombrel::library {

// What a thumbnail control needs from library access: the memory cache, one read-or-fetch per request,
// dropping a damaged copy, and whether a file still waits to upload. The app backs it with the cache and
// the fetcher; tests with a fake.
class ThumbSource {
 public:
  using Picture = std::shared_ptr<const Bytes>;
  // Keeps a request (and what it shares with other requests of the file) alive; dropping it lets go.
  using Hold = std::shared_ptr<void>;
  virtual ~ThumbSource() = default;

  // The opened bytes when they are in memory now, else null; never blocks.
  virtual Picture memoryHit(std::string_view fileId, ThumbKind kind) = 0;
  // Reads the cache, else fetches; `done` is called, on any thread, with the bytes or null when there is
  // no thumbnail (or it could not be had): once, or again with each newer answer while the hold lives.
  virtual Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) = 0;
  // Forgets the cached copy, so a damaged file is not served again; the next request reads anew.
  virtual void drop(std::string_view fileId, ThumbKind kind) = 0;
  // The next request asks again instead of sharing an answer already given.
  virtual void refresh(std::string_view, ThumbKind) {}
  // The file is still waiting to upload (its thumbnail is not in the store yet).
  virtual bool isPending(std::string_view fileId) = 0;
  // The file's stored quarter turns, clockwise.
  virtual int quarterTurns(std::string_view) { return 0; }
  // The file's saved edit, none without one.
  virtual std::optional<media::PhotoEdit> edit(std::string_view) { return std::nullopt; }
  // The long side of the file's original as the index holds it, 0 when not known.
  virtual int originalLongSide(std::string_view) { return 0; }
  // `changed` runs on the UI thread whenever the turns, the edits or the waiting files change, while the
  // hold lives.
  virtual Hold watchFacts(std::function<void()>) { return nullptr; }
};

}  // namespace ombrel::library
