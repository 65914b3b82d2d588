#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel {

// The read buffer for a file: the whole file when it is small, 1 MiB at most, so a small file never costs a
// large buffer's fresh pages.
size_t readBufferSize(int fd);

// The content hash of a file: BLAKE2b-256 of its plain bytes, as 64 lower-case hex characters. Fed chunk by
// chunk, so a file of any size is hashed in bounded memory.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(ByteView chunk);
  // The hash of everything fed so far; the hasher is spent afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The next chunk of a stream, or nothing at its end; a failing stream throws, and the throw passes on.
using ChunkSource = std::function<std::optional<ByteView>()>;

std::string hashStream(const ChunkSource& next);

// The running byte count of a file being hashed.
using HashProgress = std::function<void(int64_t bytesRead)>;

// Reports come each time the count has grown by more than this since the last report.
inline constexpr int64_t kHashProgressStep = 67'108'863;

// Reads the file straight through and hashes it. With onProgress, the count is reported in steps of
// kHashProgressStep; with a stop token, a stop ends the read with Cancelled. File errors throw
// std::system_error.
std::string hashFile(const std::string& path, const HashProgress& onProgress = {},
                     const CancelToken* stop = nullptr);

// The key of content fingerprints: derived from the master key through the index key, which is disposed at
// once. The caller disposes the result.
crypto::GuardedKey contentFingerprintKey(const crypto::GuardedKey& masterKey);

// A keyed, shortened form of a content hash (32 lower-case hex characters) that devices of one library can
// share without revealing the hash.
std::string contentFingerprint(const crypto::GuardedKey& masterKey, std::string_view contentHash);
// The same under a fingerprint key the caller derived once (contentFingerprintKey).
std::string contentFingerprintWithKey(const crypto::GuardedKey& fingerprintKey, std::string_view contentHash);
// The fingerprints of many hashes, in their order, opening the key once.
std::vector<std::string> contentFingerprintsWithKey(const crypto::GuardedKey& fingerprintKey,
                                                    const std::vector<std::string>& contentHashes);

// A content hash and a fingerprint as their hex digits held in place: a hundred thousand of them make one
// allocation, not one each.
using ContentHashText = std::array<char, 64>;
using FingerprintText = std::array<char, 32>;
std::vector<FingerprintText> contentFingerprintTexts(const crypto::GuardedKey& fingerprintKey,
                                                     std::span<const ContentHashText> contentHashes);

}  // namespace ombrel
