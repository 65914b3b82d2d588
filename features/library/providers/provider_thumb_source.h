#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "features/library/thumbs/thumb_source.h"
#include "features/timeline/model/pending_index.h"

namespace ombrel {

// The thumbnail source of the running app: every control showing a file shares that file's thumbnail
// provider (one cache read, one fetch), the quarter turns come from the library, and waiting files from
// the pending index. Lives on the UI thread, no longer than the container.
class ProviderThumbSource final : public library::ThumbSource {
 public:
  explicit ProviderThumbSource(ProviderContainer& container);
  ~ProviderThumbSource() override;

  Picture memoryHit(std::string_view fileId, ThumbKind kind) override;
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override;
  void drop(std::string_view fileId, ThumbKind kind) override;
  void refresh(std::string_view fileId, ThumbKind kind) override;
  bool isPending(std::string_view fileId) override;
  int quarterTurns(std::string_view fileId) override;
  std::optional<media::PhotoEdit> edit(std::string_view fileId) override;
  Hold watchFacts(std::function<void()> changed) override;

 private:
  void factsChanged();

  ProviderContainer& container_;
  Subscription pending_;
  Subscription turns_;
  Subscription edits_;
  PendingIndexPtr pendingIndex_;
  std::shared_ptr<const std::map<std::string, int64_t>> turnsMap_;
  std::shared_ptr<const std::map<std::string, media::PhotoEdit>> editsMap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::list<std::function<void()>>> watchers_ =
      std::make_shared<std::list<std::function<void()>>>();
};

}  // namespace ombrel
