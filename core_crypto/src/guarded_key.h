#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "core_base/src/bytes.h"

namespace ombrel::crypto {

// Key bytes in libsodium's guarded heap, inaccessible except while a callback reads them. Move-only; the
// holder disposes it (the destructor does so too), and disposing twice is harmless.
class GuardedKey {
  struct State;

 public:
  GuardedKey() noexcept;  // an empty, already disposed key
  GuardedKey(GuardedKey&& other) noexcept;
  GuardedKey& operator=(GuardedKey&& other) noexcept;
  GuardedKey(const GuardedKey&) = delete;
  GuardedKey& operator=(const GuardedKey&) = delete;
  ~GuardedKey();

  // `length` random bytes written straight into guarded memory.
  static GuardedKey random(size_t length = 32);
  // A copy of plain bytes; the caller still wipes its own copy.
  static GuardedKey fromBytes(ByteView bytes);
  // Guarded memory of `length` bytes that `fill` writes once; used to keep derived keys out of plain memory.
  template <typename Fill>
  static GuardedKey filledBy(size_t length, Fill&& fill) {
    GuardedKey key = allocate(length);
    key.writeWith([&](uint8_t* data) { fill(data); });
    return key;
  }

  GuardedKey copy() const;

  size_t length() const;
  bool isDisposed() const { return state_ == nullptr; }

  // Runs `use` with read access to the key bytes; the memory is locked again afterwards.
  template <typename Use>
  auto withBytes(Use&& use) const -> std::invoke_result_t<Use, ByteView> {
    ReadScope scope(*this);
    return use(scope.view());
  }

  // A plain copy of the bytes; the caller wipes it.
  Bytes extractBytes() const;

  // Constant time over the key length; false at once when the lengths differ.
  bool equals(const GuardedKey& other) const;

  void dispose() noexcept;

  // Keeps the key readable while it lives, so a run of operations on one key (the chunks of one write to a
  // stream transform) changes the memory protection once instead of per operation.
  class ReadScope {
   public:
    explicit ReadScope(const GuardedKey& key);
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    ~ReadScope();
    ByteView view() const;

   private:
    State* state_;
  };

  // Guarded allocations alive in the process: lets tests show that no key outlives a failure.
  static int64_t liveCount();

 private:
  static GuardedKey allocate(size_t length);
  void writeWith(const std::function<void(uint8_t*)>& write);

  std::unique_ptr<State> state_;
};

}  // namespace ombrel::crypto
