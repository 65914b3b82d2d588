/*
 * Seals a link's config into the text kept in its library setting, and opens it again. Both
 * directions build the same context from the link id, which ties a sealed value to its setting.
 * Opening turns malformed base64, a failed decryption and bad JSON into nothing, so one bad value
 * need not stop a caller that reads many.
 */
#include "core_links/src/formats/stored_config.h"

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

std::string sealContext(std::string_view id) {
  return "library_settings/" + linkSettingKey(id);
}

}  // namespace

std::string linkSettingKey(std::string_view id) {
  return "link/" + std::string(id);
}

std::string sealLinkConfig(const sync::SyncCrypto& crypto, const LinkConfig& config) {
  std::string text = compactJson(config.toJson());
  // Declared after the text, so it wipes the plaintext before the string releases its memory; the
  // text must not be resized in between.
  crypto::WipeOnExit wipeText(text.data(), text.size());
  return base64Encode(crypto.sealMessage(asBytes(text), sealContext(config.id)));
}

std::optional<LinkConfig> openLinkConfig(const sync::SyncCrypto& crypto, std::string_view id,
                                         std::string_view value) {
  if (!isLinkId(id)) return std::nullopt;
  auto sealed = base64Decode(value);
  if (!sealed) return std::nullopt;
  Bytes plain;
  try {
    plain = crypto.openMessage(*sealed, sealContext(id));
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  crypto::WipeOnExit wipePlain(plain);
  auto json = parseJson(toString(plain), JsonLimits{.maxBytes = 4 << 20, .maxDepth = 16});
  if (!json || !json->is_object()) return std::nullopt;
  try {
    auto config = LinkConfig::fromJson(*json);
    // Saving picks the setting by config.id, so a config accepted under another id would later be
    // written over a different link.
    if (config.id != id) return std::nullopt;
    return config;
  } catch (const storage::FormatError&) {
    return std::nullopt;
  }
}

}  // namespace ombrel::links
