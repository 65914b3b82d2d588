#pragma once

#include <sodium.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::links {

// Why a visitor's contribution was refused.
enum class ContribFault { truncated, magic, version, key, stream, meta, field, size, tooLarge, notMedia };
std::string_view contribFaultName(ContribFault fault);

class ContribRefused : public std::runtime_error {
 public:
  explicit ContribRefused(ContribFault fault);
  ContribFault fault() const { return fault_; }

 private:
  ContribFault fault_;
};

// The layout of a contribution object: magic, version, the content key sealed to the link's box key, the
// secretstream header, a fixed-size meta message and then the file in 1 MiB messages, the last one final.
inline constexpr std::string_view kContribMagic = "ZVCI";
inline constexpr uint8_t kContribVersion = 1;
inline constexpr size_t kContribSealedKeyBytes = 80;
inline constexpr size_t kContribStreamHeaderBytes = 24;
inline constexpr size_t kContribHeaderBytes = 5 + kContribSealedKeyBytes + kContribStreamHeaderBytes;
inline constexpr size_t kContribOverhead = 17;
inline constexpr size_t kContribMetaBytes = 4096;
inline constexpr size_t kContribChunkBytes = 1048576;
inline constexpr size_t kContribMinObjectBytes =
    kContribHeaderBytes + kContribMetaBytes + 2 * kContribOverhead + 1;
inline constexpr size_t kContribMaxNameUnits = 1024;

struct ContribHeader {
  Bytes sealedKey;
  Bytes streamHeader;
};

// Refuses fewer than 109 bytes (truncated), another magic (magic) or version byte (version).
ContribHeader parseContribHeader(ByteView bytes);

struct ContribMeta {
  std::string name;  // as the visitor's browser gave it
  int64_t size = 0;  // plain bytes of the file
  std::string from;  // the contributor's cleaned name; "" when none
  std::optional<int64_t> lastModified;
  std::optional<std::string> id;
  bool operator==(const ContribMeta&) const = default;
};

// The meta message's 4096 plain bytes.
ContribMeta parseContribMeta(ByteView plain, int64_t maxBytes);

// Opens one contribution as its bytes arrive, in chunks of any size, and hands the file's plain bytes to
// the sink message by message. Memory stays at one message whatever the object's size. The first fault
// ends the opening: later calls refuse with the same fault, and the content key is gone.
class ContribOpener {
 public:
  using Sink = std::function<void(ByteView)>;
  // As a sink, but handed the opener's own buffer, whose first `length` bytes are the message's: the taker
  // may swap in another buffer and keep these bytes without copying them.
  using Taker = std::function<void(Bytes& plain, size_t length)>;
  // Keys of the wrong size are the caller's mistake (std::invalid_argument), not a refusal.
  ContribOpener(int64_t maxBytes, ByteView publicKey, ByteView secretKey, Sink sink);
  ContribOpener(int64_t maxBytes, ByteView publicKey, ByteView secretKey, Taker taker);
  ~ContribOpener();
  ContribOpener(const ContribOpener&) = delete;
  ContribOpener& operator=(const ContribOpener&) = delete;

  // Copies the chunk in, apart from the whole messages it holds, which are opened where they lie.
  void push(ByteView chunk);
  // Where the next bytes of the object go, for a reader that writes them in place rather than pushing a
  // copy; `took` then counts the bytes written there, as push would.
  std::span<uint8_t> room();
  void took(size_t length);
  // The meta record once the whole object was valid.
  ContribMeta finish();

  // The whole object from `next`, which gives each chunk and nothing at the end.
  static ContribMeta open(const std::function<std::optional<ByteView>()>& next, int64_t maxBytes,
                          ByteView publicKey, ByteView secretKey, Sink sink);
  // The whole object from `readInto`, which fills the room it is given (at least one byte) and gives 0 at
  // the end.
  static ContribMeta read(const std::function<size_t(std::span<uint8_t>)>& readInto, int64_t maxBytes,
                          ByteView publicKey, ByteView secretKey, Taker taker);

 private:
  [[noreturn]] void refuse(ContribFault fault);
  void failIfRefused() const;
  void start();
  // One whole message of `length` bytes at `message`, in the opener's buffer or in a pushed chunk.
  void pull(const uint8_t* message, size_t length);
  // Bytes now in room(), counted already.
  void accept(size_t length);
  void release() noexcept;

  int64_t maxBytes_;
  Bytes publicKey_;
  crypto::GuardedKey secretKey_;
  Taker taker_;
  std::optional<ContribFault> refused_;
  int64_t total_ = 0;
  Bytes header_ = Bytes(kContribHeaderBytes);
  size_t headerFilled_ = 0;
  Bytes message_;
  size_t filled_ = 0;
  Bytes plain_;
  bool started_ = false;
  bool final_ = false;
  std::optional<ContribMeta> meta_;
  int64_t received_ = 0;
  crypto_secretstream_xchacha20poly1305_state state_{};
};

}  // namespace ombrel::links
