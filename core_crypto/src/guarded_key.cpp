#include "core_crypto/src/guarded_key.h"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {
std::atomic<int64_t> liveKeys{0};

// Guarded regions of disposed keys, wiped and inaccessible, kept for the next keys of the same length.
// Mapping, locking and unmapping a region for every short-lived key (a file key, a worker's copy, a derived
// key) changes the process's memory map several times per key, and each change stalls the page faults of
// every other thread; a kept region needs none of that.
class KeptRegions {
 public:
  uint8_t* take(size_t length) {
    std::lock_guard lock(mutex_);
    auto it = regions_.find(length);
    if (it == regions_.end() || it->second.empty()) return nullptr;
    uint8_t* data = it->second.back();
    it->second.pop_back();
    --count_;
    return data;
  }

  // Wipes the region and keeps it; false when enough are kept (the caller frees it).
  bool keep(uint8_t* data, size_t length) {
    {
      std::lock_guard lock(mutex_);
      if (count_ >= kMaxKept) return false;
      ++count_;
    }
    sodium_mprotect_readwrite(data);
    sodium_memzero(data, length);
    sodium_mprotect_noaccess(data);
    std::lock_guard lock(mutex_);
    try {
      regions_[length].push_back(data);
    } catch (const std::bad_alloc&) {
      --count_;
      return false;
    }
    return true;
  }

 private:
  static constexpr size_t kMaxKept = 64;
  std::mutex mutex_;
  std::unordered_map<size_t, std::vector<uint8_t*>> regions_;
  size_t count_ = 0;
};

// Never destroyed: keys may be disposed by static destructors after it would be.
KeptRegions& keptRegions() {
  static auto* kept = new KeptRegions();
  return *kept;
}
}  // namespace

struct GuardedKey::State {
  uint8_t* data = nullptr;
  size_t length = 0;
  // Several threads may read one key at once (the library keys are shared by the running services): the
  // memory stays readable while any reader holds it.
  std::mutex mutex;
  int readers = 0;
  // Signalled when the last reader leaves, for a dispose that waits for it.
  std::condition_variable idle;

  ~State() {
    if (data != nullptr) {
      if (!keptRegions().keep(data, regionLength())) sodium_free(data);  // wipes before freeing
      --liveKeys;
    }
  }

  // sodium_malloc gives a valid guarded region for any size but keeps a zero-byte request distinguishable.
  size_t regionLength() const { return length == 0 ? 1 : length; }
};

GuardedKey::GuardedKey() noexcept = default;
GuardedKey::GuardedKey(GuardedKey&& other) noexcept = default;

GuardedKey& GuardedKey::operator=(GuardedKey&& other) noexcept {
  if (this != &other) {
    dispose();
    state_ = std::move(other.state_);
  }
  return *this;
}

GuardedKey::~GuardedKey() {
  dispose();
}

void GuardedKey::dispose() noexcept {
  if (!state_) return;
  {
    // A reader on another thread (a sync round at lock or exit) finishes with the key before it goes.
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->readers == 0; });
  }
  state_.reset();
}

int64_t GuardedKey::liveCount() {
  return liveKeys.load();
}

GuardedKey GuardedKey::allocate(size_t length) {
  ensureSodium();
  auto state = std::make_unique<State>();
  state->length = length;
  state->data = keptRegions().take(state->regionLength());
  if (state->data == nullptr) {
    state->data = static_cast<uint8_t*>(sodium_malloc(state->regionLength()));
    if (state->data == nullptr) throw std::bad_alloc();
    sodium_mprotect_noaccess(state->data);
  }
  ++liveKeys;
  GuardedKey key;
  key.state_ = std::move(state);
  return key;
}

void GuardedKey::writeWith(const std::function<void(uint8_t*)>& write) {
  sodium_mprotect_readwrite(state_->data);
  try {
    write(state_->data);
  } catch (...) {
    sodium_memzero(state_->data, state_->length);
    sodium_mprotect_noaccess(state_->data);
    throw;
  }
  sodium_mprotect_noaccess(state_->data);
}

GuardedKey GuardedKey::random(size_t length) {
  return filledBy(length, [length](uint8_t* data) {
    if (length > 0) randombytes_buf(data, length);
  });
}

GuardedKey GuardedKey::fromBytes(ByteView bytes) {
  return filledBy(bytes.size(), [bytes](uint8_t* data) {
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  });
}

GuardedKey GuardedKey::copy() const {
  return withBytes([](ByteView bytes) { return fromBytes(bytes); });
}

size_t GuardedKey::length() const {
  if (state_ == nullptr) throw std::logic_error("key disposed");
  return state_->length;
}

Bytes GuardedKey::extractBytes() const {
  return withBytes([](ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); });
}

bool GuardedKey::equals(const GuardedKey& other) const {
  if (length() != other.length()) return false;
  if (this == &other) return true;
  return withBytes([&](ByteView mine) {
    return other.withBytes([&](ByteView theirs) {
      uint8_t difference = 0;
      for (size_t i = 0; i < mine.size(); ++i)
        difference |= static_cast<uint8_t>(mine[i] ^ theirs[i]);
      return difference == 0;
    });
  });
}

GuardedKey::ReadScope::ReadScope(const GuardedKey& key) : state_(key.state_.get()) {
  if (state_ == nullptr) throw std::logic_error("key disposed");
  std::lock_guard lock(state_->mutex);
  if (state_->readers++ == 0) sodium_mprotect_readonly(state_->data);
}

GuardedKey::ReadScope::~ReadScope() {
  std::lock_guard lock(state_->mutex);
  if (--state_->readers == 0) {
    sodium_mprotect_noaccess(state_->data);
    state_->idle.notify_all();
  }
}

ByteView GuardedKey::ReadScope::view() const {
  return {state_->data, state_->length};
}

}  // namespace ombrel::crypto
