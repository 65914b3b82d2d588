/*
 * Encrypts keys under other keys with libsodium's secretbox and converts the nonce and ciphertext
 * to and from JSON. fromText scans for the compact form first and leaves other text to the JSON
 * parser. wrapKey lends the key's bytes to wrapKeyBytes, and unwrapKey runs unwrapKeyInto on a
 * temporary buffer. The readers accept any lengths; unwrapKeyInto checks them before it decrypts.
 */
#include "core_crypto/src/wrapped.h"

#include <sodium.h>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/field_readers.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {

// Exactly `{"n":"…","c":"…"}` with padded standard base64, as compactJson(toJson()) writes it. Such text
// parses to that one object, and the lenient field reader gives the same bytes for what the strict one takes.
std::optional<Wrapped> readCompact(std::string_view text) {
  constexpr std::string_view kOpen = "{\"n\":\"";
  constexpr std::string_view kMiddle = "\",\"c\":\"";
  constexpr std::string_view kClose = "\"}";
  // The sum keeps the three parts from overlapping: 6 + 7 + 2 = 15 characters is the form with
  // both values empty.
  if (text.size() < kOpen.size() + kMiddle.size() + kClose.size() || !text.starts_with(kOpen) ||
      !text.ends_with(kClose))
    return std::nullopt;
  text = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
  size_t middle = text.find(kMiddle);
  if (middle == std::string_view::npos) return std::nullopt;
  auto n = base64Decode(text.substr(0, middle));
  if (!n) return std::nullopt;
  auto c = base64Decode(text.substr(middle + kMiddle.size()));
  if (!c) return std::nullopt;
  return Wrapped{std::move(*n), std::move(*c)};
}

}  // namespace

std::optional<Wrapped> Wrapped::fromText(std::string_view text) {
  if (auto compact = readCompact(text)) return compact;
  auto json = parseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  return fromJson(*json);
}

Wrapped Wrapped::fromJson(const Json& object) {
  // n is read first, so when both fields are bad the failure names n.
  Bytes n = requireBase64(object, "n");
  Bytes c = requireBase64(object, "c");
  return Wrapped{std::move(n), std::move(c)};
}

Json Wrapped::toJson() const {
  Json out = Json::object();
  // readCompact matches only these names with n before c; another order here would send stored
  // text through the full parser.
  out["n"] = base64Encode(n);
  out["c"] = base64Encode(c);
  return out;
}

Wrapped wrapKeyBytes(ByteView key, const GuardedKey& wrappingKey) {
  ensureSodium();
  if (wrappingKey.length() != crypto_secretbox_KEYBYTES)
    throw CryptoFailure("key wrap received a malformed key");
  // Reusing a nonce under one wrapping key would break secretbox's secrecy, so each wrap draws its
  // own.
  Bytes nonce = randomBytes(crypto_secretbox_NONCEBYTES);
  Bytes cipher(key.size() + crypto_secretbox_MACBYTES);
  int rc = wrappingKey.withBytes([&](ByteView kek) {
    return crypto_secretbox_easy(cipher.data(), key.data(), key.size(), nonce.data(), kek.data());
  });
  if (rc != 0) throw CryptoFailure("key wrap failed");
  return Wrapped{std::move(nonce), std::move(cipher)};
}

Wrapped wrapKey(const GuardedKey& key, const GuardedKey& wrappingKey) {
  if (wrappingKey.length() != crypto_secretbox_KEYBYTES)
    throw CryptoFailure("key wrap received a malformed key");
  return key.withBytes([&](ByteView plain) { return wrapKeyBytes(plain, wrappingKey); });
}

size_t unwrapKeyInto(const Wrapped& wrapped, const GuardedKey& wrappingKey, uint8_t* out, size_t capacity) {
  ensureSodium();
  if (wrapped.n.size() != crypto_secretbox_NONCEBYTES || wrapped.c.size() < crypto_secretbox_MACBYTES)
    throw CryptoFailure("wrapped key is malformed");
  if (wrappingKey.length() != crypto_secretbox_KEYBYTES)
    throw CryptoFailure("key unwrap received a malformed key");
  size_t length = wrapped.c.size() - crypto_secretbox_MACBYTES;
  // This has to come before the open call, which writes length bytes to out. A 48-byte ciphertext
  // needs 48 - 16 = 32.
  if (length > capacity) throw CryptoFailure("wrapped key is too long");
  int rc = wrappingKey.withBytes([&](ByteView kek) {
    return crypto_secretbox_open_easy(out, wrapped.c.data(), wrapped.c.size(), wrapped.n.data(), kek.data());
  });
  if (rc != 0) throw CryptoFailure("key unwrap failed");
  return length;
}

GuardedKey unwrapKey(const Wrapped& wrapped, const GuardedKey& wrappingKey) {
  // A ciphertext shorter than the tag gives 0 here instead of wrapping around; unwrapKeyInto then
  // refuses it as malformed.
  size_t length =
      wrapped.c.size() >= crypto_secretbox_MACBYTES ? wrapped.c.size() - crypto_secretbox_MACBYTES : 0;
  Bytes plain(length + 1);  // never empty, so data() is a valid output pointer
  // Declared after plain, so it is destroyed first and wipes the bytes before the buffer is freed,
  // also when the unwrap throws.
  WipeOnExit wipePlain(plain);
  length = unwrapKeyInto(wrapped, wrappingKey, plain.data(), plain.size());
  return GuardedKey::fromBytes(ByteView(plain).first(length));
}

}  // namespace ombrel::crypto
