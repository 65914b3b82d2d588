#include "features/timeline/model/file_id_list.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ombrel {

namespace {

constexpr size_t kPieceBytes = 1 << 16;

// A digest only names a list within this process, so its pieces are hashed under a key of the process's
// own: without it they cannot be made to collide.
const unsigned char* pieceKey() {
  static const auto key = [] {
    std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
  }();
  return key.data();
}

}  // namespace

// Each id goes in with its length ahead of it, so ["ab"] and ["a", "b"] differ. The ids go out in pieces of
// 64 KiB, each hashed with SipHash, and the pieces' hashes in order to BLAKE2b: SipHash takes half
// BLAKE2b's time per byte (a search's 900,000 ids: about 22 ms against 50), and one call per id would cost
// more than the hashing.
FileIdDigest::FileIdDigest() {
  crypto_generichash_init(&state_, nullptr, 0, 16);
  piece_.reserve(kPieceBytes);
}

void FileIdDigest::add(std::string_view id) {
  const uint32_t size = static_cast<uint32_t>(id.size());
  piece_.append(reinterpret_cast<const char*>(&size), sizeof size);
  piece_.append(id);
  if (piece_.size() >= kPieceBytes - 64) hashPiece();
}

void FileIdDigest::hashPiece() {
  unsigned char hash[crypto_shorthash_siphashx24_BYTES];
  crypto_shorthash_siphashx24(hash, reinterpret_cast<const unsigned char*>(piece_.data()), piece_.size(),
                              pieceKey());
  crypto_generichash_update(&state_, hash, sizeof hash);
  piece_.clear();
}

std::string FileIdDigest::finish() {
  hashPiece();
  unsigned char digest[16];
  crypto_generichash_final(&state_, digest, sizeof digest);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

FileIds::FileIds(const std::vector<std::string>& ids) {
  size_t chars = 0;
  for (const auto& id : ids)
    chars += id.size();
  reserve(ids.size(), chars);
  for (const auto& id : ids)
    push_back(id);
}

void FileIds::reserve(size_t count, size_t chars) {
  chars_.reserve(chars);
  ahead_ = PagesAhead(chars_.data() + chars_.size(), chars_.data() + chars_.capacity());
  aheadOf_ = chars_.data();
  expected_ = count;
  if (!ends_.empty()) ends_.reserve(count);
}

void FileIds::push_back(std::string_view id) {
  if (count_ == 0) width_ = id.size();
  if (ends_.empty() && id.size() != width_) {
    // The first id of another length: from here on each id's end is kept.
    ends_.reserve(std::max(count_ + 1, expected_));
    for (size_t i = 1; i <= count_; ++i)
      ends_.push_back(i * width_);
  }
  // Past the reserved room the characters move, and a copy's are elsewhere: nothing mapped ahead is theirs.
  if (chars_.data() == aheadOf_ && chars_.size() + id.size() <= chars_.capacity())
    ahead_.reach(chars_.data() + chars_.size() + id.size());
  chars_.append(id);
  ++count_;
  if (!ends_.empty()) ends_.push_back(chars_.size());
}

FileIds FileIds::head(size_t count) const {
  FileIds ids;
  count = std::min(count, size());
  for (size_t i = 0; i < count; ++i)
    ids.push_back((*this)[i]);
  return ids;
}

void FileIds::shrinkToFit() {
  if (chars_.size() < chars_.capacity() / 4) chars_.shrink_to_fit();
  if (ends_.size() < ends_.capacity() / 4) ends_.shrink_to_fit();
}

std::string FileIds::digest() const {
  if (!digest_.empty()) return digest_;
  FileIdDigest digest;
  for (const auto id : *this)
    digest.add(id);
  return digest.finish();
}

}  // namespace ombrel
