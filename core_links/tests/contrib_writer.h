/*
 * Writes an object front to back: magic, version, a fresh content key sealed to the link's public
 * key, the stream header, then the padded meta and the file as messages of one secretstream. A
 * shape with its defaults gives a valid object for a file that is not empty.
 */
#pragma once

#include <sodium.h>

#include <algorithm>
#include <string>

#include "core_base/src/bytes.h"
#include "core_links/src/contrib/contrib_opener.h"

namespace ombrel::links::testing {

// Contribution objects as a visitor's page writes them, and the ways a damaged or hostile one differs.
struct ContribShape {
  std::string magic = std::string(kContribMagic);
  uint8_t version = 1;
  size_t metaPlainBytes = kContribMetaBytes;
  char padding = ' ';
  bool finalOnMeta = false;
  bool noFinal = false;
  bool emptyFinal = false;  // the file's messages untagged, then an empty final message
  size_t chunkBytes = kContribChunkBytes;
  uint8_t fileTag = 0;  // the tag of the file's messages but the final one
};

// The public key must have 32 bytes, since crypto_box_seal takes no length for it.
inline Bytes writeContribution(ByteView publicKey, const std::string& metaJson, ByteView file,
                               const ContribShape& shape = {}) {
  Bytes out(shape.magic.begin(), shape.magic.end());
  out.push_back(shape.version);
  uint8_t contentKey[32];
  crypto_secretstream_xchacha20poly1305_keygen(contentKey);
  uint8_t sealed[kContribSealedKeyBytes];
  crypto_box_seal(sealed, contentKey, sizeof contentKey, publicKey.data());
  out.insert(out.end(), sealed, sealed + sizeof sealed);
  crypto_secretstream_xchacha20poly1305_state state;
  uint8_t header[kContribStreamHeaderBytes];
  crypto_secretstream_xchacha20poly1305_init_push(&state, header, contentKey);
  out.insert(out.end(), header, header + sizeof header);
  // Each call advances the shared stream state, so messages open only in the order written here.
  auto message = [&](ByteView plain, bool final, uint8_t tag = 0) {
    size_t at = out.size();
    out.resize(at + plain.size() + kContribOverhead);
    crypto_secretstream_xchacha20poly1305_push(&state, out.data() + at, nullptr, plain.data(), plain.size(),
                                               nullptr, 0,
                                               final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : tag);
  };
  std::string meta = metaJson;
  // Pads up to the wanted length but never cuts a longer JSON text.
  meta.resize(std::max(meta.size(), shape.metaPlainBytes), shape.padding);
  message(asBytes(meta), shape.finalOnMeta);
  // The chunk size must be above 0 or the loop would not advance. An empty file writes no message
  // here.
  for (size_t at = 0; at < file.size(); at += shape.chunkBytes) {
    ByteView piece = file.subspan(at, std::min(shape.chunkBytes, file.size() - at));
    bool last = at + piece.size() >= file.size();
    // When the final tag is withheld, the last piece carries fileTag like the others.
    message(piece, last && !shape.noFinal && !shape.emptyFinal, shape.fileTag);
  }
  if (shape.emptyFinal) message({}, true);
  return out;
}

// The extra text goes in before the closing brace, so it has to start with a comma.
inline std::string metaJson(int64_t size, const std::string& extra = "") {
  return R"({"v":1,"name":"IMG_1.JPG","size":)" + std::to_string(size) + extra + "}";
}

}  // namespace ombrel::links::testing
