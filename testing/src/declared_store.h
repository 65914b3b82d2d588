#pragma once

#include <optional>
#include <utility>

#include "core_storage/src/common/object_store.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::testing {

// A store that passes every call on but says what it can do and how much room it has, as the test
// declares it: one real store stands in for a store of another kind.
class DeclaredStore : public ForwardingStore, public storage::DescribedStore {
 public:
  DeclaredStore(storage::ObjectStore& inner, storage::StoreCapabilities caps,
                std::optional<storage::StoreSpace> space = std::nullopt)
      : ForwardingStore(inner), caps_(std::move(caps)), space_(std::move(space)) {}

  storage::StoreCapabilities capabilities() const override { return caps_; }
  std::optional<storage::StoreSpace> space() override { return space_; }
  void setSpace(std::optional<storage::StoreSpace> space) { space_ = std::move(space); }

 private:
  storage::StoreCapabilities caps_;
  std::optional<storage::StoreSpace> space_;
};

// The same over a store that takes streamed writes, and takes them too.
class DeclaredStreamingStore : public DeclaredStore, public storage::StreamingStore {
 public:
  template <class Store>
  DeclaredStreamingStore(Store& inner, storage::StoreCapabilities caps,
                         std::optional<storage::StoreSpace> space = std::nullopt)
      : DeclaredStore(inner, std::move(caps), std::move(space)), streaming_(inner) {}

  storage::ObjectInfo putStream(const std::string& key, int64_t size, const storage::StreamOpener& open,
                                const storage::PutStreamOptions& options) override {
    return streaming_.putStream(key, size, open, options);
  }

 private:
  storage::StreamingStore& streaming_;
};

}  // namespace ombrel::testing
