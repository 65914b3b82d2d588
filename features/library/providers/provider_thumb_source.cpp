#include "features/library/providers/provider_thumb_source.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "features/library/providers/thumb_providers.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {

ProviderThumbSource::ProviderThumbSource(ProviderContainer& container) : container_(container) {
  // These follow the unlocked library; while it cannot give them, nothing is pending, turned or edited.
  pending_ = container_.listen(
      pendingIndexProvider,
      [this](const AsyncValue<PendingIndexPtr>& value) {
        pendingIndex_ = value.value() ? *value.value() : nullptr;
        factsChanged();
      },
      true, [this](std::exception_ptr) { pendingIndex_ = nullptr; });
  turns_ = container_.listen(
      quarterTurnsProvider,
      [this](const AsyncValue<QuarterTurnsMap>& value) {
        turnsMap_ = value.value() ? std::make_shared<const QuarterTurnsMap>(*value.value()) : nullptr;
        factsChanged();
      },
      true, [this](std::exception_ptr) { turnsMap_ = nullptr; });
  edits_ = container_.listen(
      photoEditsProvider,
      [this](const AsyncValue<PhotoEditMap>& value) {
        editsMap_ = value.value() ? std::make_shared<const PhotoEditMap>(*value.value()) : nullptr;
        factsChanged();
      },
      true, [this](std::exception_ptr) { editsMap_ = nullptr; });
}

ProviderThumbSource::~ProviderThumbSource() = default;

library::ThumbSource::Picture ProviderThumbSource::memoryHit(std::string_view fileId, ThumbKind kind) {
  try {
    return container_.read(thumbCacheProvider)->memoryHit(fileId, kind);
  } catch (const std::exception&) {
    return nullptr;
  }
}

library::ThumbSource::Hold ProviderThumbSource::request(const std::string& fileId, ThumbKind kind,
                                                        std::function<void(Picture)> done) {
  auto onValue = [done](const AsyncValue<library::ThumbBytes>& value) {
    if (value.isLoading()) return;
    // A fetcher's error shows like a missing thumbnail: the control decides about retrying.
    done(value.hasData() ? *value.value() : nullptr);
  };
  auto subscription = std::make_shared<Subscription>(container_.listen(
      thumbProvider(fileId, kind), onValue, true, [done](std::exception_ptr) { done(nullptr); }));
  return subscription;
}

void ProviderThumbSource::drop(std::string_view fileId, ThumbKind kind) {
  std::shared_ptr<library::ThumbCache> cache;
  try {
    cache = container_.read(thumbCacheProvider);
  } catch (const std::exception&) {
    // No cache: nothing to drop.
  }
  std::string id(fileId);
  if (!cache) {
    refresh(id, kind);
    return;
  }
  // Asked again only once the copy is gone, or the new read would find it.
  std::weak_ptr<bool> alive = alive_;
  (void)QtConcurrent::run(&blockingPool(), [this, alive, cache, id, kind] {
    cache->drop(id, kind);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, id, kind] {
          if (!alive.expired()) refresh(id, kind);
        },
        Qt::QueuedConnection);
  });
}

void ProviderThumbSource::refresh(std::string_view fileId, ThumbKind kind) {
  container_.invalidate(thumbProvider(std::string(fileId), kind));
}

bool ProviderThumbSource::isPending(std::string_view fileId) {
  // A landed file stays listed a while, but its thumbnail is in the store already: a cell waiting for it
  // reloads with the index that tells so, not with its next timed retry.
  const std::string id(fileId);
  return pendingIndex_ && pendingIndex_->contains(id) && !pendingIndex_->landed().contains(id);
}

int ProviderThumbSource::quarterTurns(std::string_view fileId) {
  if (!turnsMap_) return 0;
  auto found = turnsMap_->find(std::string(fileId));
  return found == turnsMap_->end() ? 0 : int(((found->second % 4) + 4) % 4);
}

std::optional<media::PhotoEdit> ProviderThumbSource::edit(std::string_view fileId) {
  if (!editsMap_) return std::nullopt;
  auto found = editsMap_->find(std::string(fileId));
  if (found == editsMap_->end()) return std::nullopt;
  return found->second;
}

library::ThumbSource::Hold ProviderThumbSource::watchFacts(std::function<void()> changed) {
  auto watchers = watchers_;
  auto at = watchers->insert(watchers->end(), std::move(changed));
  return std::shared_ptr<void>(nullptr, [watchers, at](void*) { watchers->erase(at); });
}

void ProviderThumbSource::factsChanged() {
  // A copy: a watcher may let go of its hold (or take a new one) while it is told.
  auto calls = std::vector<std::function<void()>>(watchers_->begin(), watchers_->end());
  for (auto& call : calls)
    call();
}

}  // namespace ombrel
