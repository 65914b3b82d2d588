#include <algorithm>
#include <cstdlib>

#include "core_crypto/src/sodium.h"
#include "core_links/src/contrib/contrib_opener.h"
#include "core_links/tests/contrib_writer.h"

using namespace ombrel;

namespace {

struct Keys {
  Bytes pk = Bytes(32);
  Bytes sk = Bytes(32);
  Keys() {
    crypto::ensureSodium();
    crypto_box_keypair(pk.data(), sk.data());
  }
};

// Feeds the object in chunks of `chunk` bytes; the content handed on, or the refusal.
std::optional<links::ContribMeta> openIn(const Keys& keys, ByteView object, size_t chunk, Bytes& content) {
  links::ContribOpener opener(1 << 22, keys.pk, keys.sk, [&](ByteView plain) {
    content.insert(content.end(), plain.begin(), plain.end());
  });
  try {
    for (size_t at = 0; at < object.size(); at += chunk)
      opener.push(object.subspan(at, std::min(chunk, object.size() - at)));
    return opener.finish();
  } catch (const links::ContribRefused&) {
    return std::nullopt;
  }
}

}  // namespace

// A stranger's contribution: the raw bytes as an object, and an object written with the link's key from
// the input's meta text and file, whole or with one byte changed. Opening refuses with a fault or gives
// exactly the file it declares, the same in any chunking; a changed byte is always refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Keys keys;
  if (size < 4) return 0;
  const size_t chunk = 1 + data[0] % 200;
  const size_t split = std::min<size_t>(size - 3, data[1] * 16u);
  const size_t flip = data[2];
  ByteView rest(data + 3, size - 3);

  Bytes content;
  auto raw = openIn(keys, rest, chunk, content);
  if (raw && static_cast<int64_t>(content.size()) != raw->size) std::abort();

  std::string meta(reinterpret_cast<const char*>(rest.data()), split);
  ByteView file = rest.subspan(split);
  Bytes object = links::testing::writeContribution(keys.pk, meta, file);
  Bytes whole, cut;
  auto opened = openIn(keys, object, object.size(), whole);
  auto chunked = openIn(keys, object, chunk, cut);
  if (opened.has_value() != chunked.has_value()) std::abort();
  if (opened) {
    if (opened->size != static_cast<int64_t>(file.size())) std::abort();
    if (whole != Bytes(file.begin(), file.end()) || cut != whole) std::abort();
    if (!(*opened == *chunked)) std::abort();
    Bytes changed = object;
    changed[flip * 17 % changed.size()] ^= 0x20;
    Bytes ignored;
    if (openIn(keys, changed, chunk, ignored)) std::abort();
  }
  return 0;
}
