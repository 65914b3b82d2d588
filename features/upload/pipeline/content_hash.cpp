/*
 * Turns content into a BLAKE2b-256 hash in hex, and such hashes into keyed 16-byte fingerprints.
 * hashStream and hashFile both feed one ContentHasher piece by piece, so the same bytes give the
 * same hash however they are split. Fingerprints run over the characters of the hash text, not the
 * bytes it encodes, so the same hash in upper case would get another fingerprint. File errors
 * leave as std::system_error and libsodium failures as CryptoFailure.
 */
#include "features/upload/pipeline/content_hash.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/subkeys.h"

namespace ombrel {

namespace {

constexpr size_t kHashBytes = 32;
constexpr size_t kFingerprintBytes = 16;
// Large enough that the per-read cost vanishes, small enough to stay in the CPU cache while it is hashed.
constexpr size_t kReadChunk = 1 << 20;

// Owns one descriptor. When open fails the constructor throws, so the destructor does not run and
// close never sees a negative descriptor.
class FileHandle {
 public:
  explicit FileHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open the file");
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// An empty file gets 4096 bytes, one of 10,000 bytes gets 10,001, and one of 1 MiB or more gets
// 1,048,576. The size is only a hint: hashFile reads until the end of the file, even if the file
// has grown since.
size_t readBufferSize(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || facts.st_size < 0) return kReadChunk;
  // One byte more than the file, so that the read that finds its end needs no second buffer.
  return std::clamp<size_t>(static_cast<size_t>(facts.st_size) + 1, 4096, kReadChunk);
}

struct ContentHasher::State {
  crypto_generichash_state sodium;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  crypto::ensureSodium();
  // No key goes in, so equal content has an equal hash under every master key; the key enters only
  // with the fingerprint.
  if (crypto_generichash_init(&state_->sodium, nullptr, 0, kHashBytes) != 0)
    throw crypto::CryptoFailure("content hash could not start");
}

ContentHasher::~ContentHasher() {
  // The state still holds traces of the hashed content, so it is wiped before state_ frees it.
  crypto::wipe(&state_->sodium, sizeof(state_->sodium));
}

void ContentHasher::update(ByteView chunk) {
  if (chunk.empty()) return;
  crypto_generichash_update(&state_->sodium, chunk.data(), chunk.size());
}

std::string ContentHasher::finish() {
  uint8_t digest[kHashBytes];
  if (crypto_generichash_final(&state_->sodium, digest, kHashBytes) != 0)
    throw crypto::CryptoFailure("content hash could not finish");
  return toHex(ByteView(digest, kHashBytes));
}

std::string hashStream(const ChunkSource& next) {
  ContentHasher hasher;
  // An empty chunk does not end the stream, only a missing one does. Each chunk is consumed before
  // next() runs again, so a source may reuse one buffer.
  while (std::optional<ByteView> chunk = next())
    hasher.update(*chunk);
  return hasher.finish();
}

std::string hashFile(const std::string& path, const HashProgress& onProgress, const CancelToken* stop) {
  FileHandle file(path);
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Bytes buffer(readBufferSize(file.fd()));
  ContentHasher hasher;
  int64_t count = 0;
  int64_t reported = 0;
  for (;;) {
    // Checked before every read, so a stop takes effect after at most one buffer, and also when a
    // signal interrupted the read.
    if (stop) stop->throwIfCancelled();
    ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read the file");
    }
    if (got == 0) break;
    hasher.update(ByteView(buffer.data(), static_cast<size_t>(got)));
    count += got;
    // The step is one byte under 64 MiB, so with full 1 MiB reads the first report comes at
    // 67,108,864 and the next at 134,217,728. A smaller file gets no report, and the bytes after
    // the last step are not reported.
    if (onProgress && count - reported > kHashProgressStep) {
      onProgress(count);
      reported = count;
    }
  }
  return hasher.finish();
}

crypto::GuardedKey contentFingerprintKey(const crypto::GuardedKey& masterKey) {
  crypto::GuardedKey indexKey =
      crypto::deriveSubkey(masterKey, crypto::indexKeySubkeyId, crypto::kIndexKeyContext);
  crypto::GuardedKey fingerprintKey =
      crypto::deriveSubkey(indexKey, crypto::contentFingerprintSubkeyId, crypto::kContentFingerprintContext);
  // Must follow the second derivation, which reads this key.
  indexKey.dispose();
  return fingerprintKey;
}

std::string contentFingerprint(const crypto::GuardedKey& masterKey, std::string_view contentHash) {
  // The key is disposed by its destructor, on failure too.
  crypto::GuardedKey key = contentFingerprintKey(masterKey);
  return contentFingerprintWithKey(key, contentHash);
}

namespace {

// Opens the key once and hands the digest of each text to `take`, in order.
template <class Texts, class Take>
void eachFingerprint(const crypto::GuardedKey& fingerprintKey, const Texts& texts, Take&& take) {
  // The first failure stops the loop with -1, and the throw comes after withBytes has returned.
  // The callers' partly filled vectors are lost with it, so nobody gets a shortened list.
  const int rc = fingerprintKey.withBytes([&](ByteView keyBytes) {
    // Reused for every text, so `take` must copy or encode the digest before it returns.
    uint8_t digest[kFingerprintBytes];
    for (const auto& text : texts) {
      if (crypto_generichash(digest, kFingerprintBytes, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size(), keyBytes.data(), keyBytes.size()) != 0)
        return -1;
      take(ByteView(digest, kFingerprintBytes));
    }
    return 0;
  });
  if (rc != 0) throw crypto::CryptoFailure("content fingerprint failed");
}

}  // namespace

std::vector<std::string> contentFingerprintsWithKey(const crypto::GuardedKey& fingerprintKey,
                                                    const std::vector<std::string>& contentHashes) {
  std::vector<std::string> prints;
  prints.reserve(contentHashes.size());
  eachFingerprint(fingerprintKey, contentHashes, [&](ByteView digest) { prints.push_back(toHex(digest)); });
  return prints;
}

std::vector<FingerprintText> contentFingerprintTexts(const crypto::GuardedKey& fingerprintKey,
                                                     std::span<const ContentHashText> contentHashes) {
  // The loop below writes two digits per digest byte with no bounds check, so the array must hold
  // exactly that many.
  static_assert(std::tuple_size_v<FingerprintText> == 2 * kFingerprintBytes);
  std::vector<FingerprintText> prints;
  prints.reserve(contentHashes.size());
  eachFingerprint(fingerprintKey, contentHashes, [&](ByteView digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Writes straight into the new element: byte 0xa7 becomes 'a' then '7'. No terminating zero
    // follows, so the result must be read by its length.
    char* out = prints.emplace_back().data();
    for (uint8_t b : digest) {
      *out++ = kDigits[b >> 4];
      *out++ = kDigits[b & 0x0F];
    }
  });
  return prints;
}

std::string contentFingerprintWithKey(const crypto::GuardedKey& fingerprintKey,
                                      std::string_view contentHash) {
  uint8_t digest[kFingerprintBytes];
  ByteView text = asBytes(contentHash);
  int rc = fingerprintKey.withBytes([&](ByteView keyBytes) {
    return crypto_generichash(digest, kFingerprintBytes, text.data(), text.size(), keyBytes.data(),
                              keyBytes.size());
  });
  if (rc != 0) throw crypto::CryptoFailure("content fingerprint failed");
  return toHex(ByteView(digest, kFingerprintBytes));
}

}  // namespace ombrel
