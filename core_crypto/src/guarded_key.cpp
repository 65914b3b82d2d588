#include "core_crypto/src/guarded_key.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>

#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {
std::atomic<int64_t> liveKeys{0};
}  // namespace

struct GuardedKey::State {
  uint8_t* data = nullptr;
  size_t length = 0;
  // Several threads may read one key at once (the library keys are shared by the running services): the
  // memory stays readable while any reader holds it.
  std::mutex mutex;
  int readers = 0;

  ~State() {
    if (data != nullptr) {
      sodium_free(data);  // wipes before freeing
      --liveKeys;
    }
  }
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
  state_.reset();
}

int64_t GuardedKey::liveCount() {
  return liveKeys.load();
}

GuardedKey GuardedKey::allocate(size_t length) {
  ensureSodium();
  auto state = std::make_unique<State>();
  // sodium_malloc gives a valid guarded region for any size but keeps a zero-byte request distinguishable.
  state->data = static_cast<uint8_t*>(sodium_malloc(length == 0 ? 1 : length));
  if (state->data == nullptr) throw std::bad_alloc();
  ++liveKeys;
  state->length = length;
  sodium_mprotect_noaccess(state->data);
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
  if (--state_->readers == 0) sodium_mprotect_noaccess(state_->data);
}

ByteView GuardedKey::ReadScope::view() const {
  return {state_->data, state_->length};
}

}  // namespace ombrel::crypto
