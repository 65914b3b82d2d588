#include "core_links/src/contrib/contrib_opener.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/contrib/contrib_text.h"
#include "core_links/src/formats/json_fields.h"
#include "core_links/src/formats/link_id.h"

namespace ombrel::links {

namespace {

constexpr std::array<std::string_view, 10> kFaultNames = {
    "truncated", "magic", "version", "key", "stream", "meta", "field", "size", "tooLarge", "notMedia"};

size_t messageCapacity(bool meta) {
  return (meta ? kContribMetaBytes : kContribChunkBytes) + kContribOverhead;
}

}  // namespace

std::string_view contribFaultName(ContribFault fault) {
  return kFaultNames[static_cast<size_t>(fault)];
}

ContribRefused::ContribRefused(ContribFault fault)
    : std::runtime_error("contribution refused: " + std::string(contribFaultName(fault))), fault_(fault) {}

ContribHeader parseContribHeader(ByteView bytes) {
  if (bytes.size() < kContribHeaderBytes) throw ContribRefused(ContribFault::truncated);
  if (toString(bytes.first(4)) != kContribMagic) throw ContribRefused(ContribFault::magic);
  if (bytes[4] != kContribVersion) throw ContribRefused(ContribFault::version);
  ByteView sealed = bytes.subspan(5, kContribSealedKeyBytes);
  ByteView stream = bytes.subspan(5 + kContribSealedKeyBytes, kContribStreamHeaderBytes);
  return {Bytes(sealed.begin(), sealed.end()), Bytes(stream.begin(), stream.end())};
}

ContribMeta parseContribMeta(ByteView plain, int64_t maxBytes) {
  if (plain.size() != kContribMetaBytes) throw ContribRefused(ContribFault::meta);
  std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  // The JSON reader stops at a zero byte as at the end of its input: zero padding would pass unseen.
  if (std::memchr(plain.data(), 0, plain.size()) != nullptr || !isValidUtf8(text))
    throw ContribRefused(ContribFault::meta);
  auto json = parseJson(text, JsonLimits{.maxBytes = kContribMetaBytes, .maxDepth = 16});
  if (!json || !json->is_object()) throw ContribRefused(ContribFault::meta);
  auto v = json->find("v");
  if (v == json->end() || !v->is_number_integer() || truncatedInt64(*v) != 1)
    throw ContribRefused(ContribFault::version);
  auto name = stringField(*json, "name");
  auto size = json->find("size");
  if (!name || utf16Length(*name) > kContribMaxNameUnits || size == json->end() || !size->is_number_integer())
    throw ContribRefused(ContribFault::field);
  const int64_t declared = truncatedInt64(*size);
  if (declared <= 0) throw ContribRefused(ContribFault::field);
  if (declared > maxBytes) throw ContribRefused(ContribFault::tooLarge);
  auto from = json->find("from");
  if (from != json->end() && !from->is_null() && !from->is_string())
    throw ContribRefused(ContribFault::field);
  ContribMeta meta;
  meta.name = std::move(*name);
  meta.size = declared;
  if (from != json->end() && from->is_string())
    meta.from = cleanContributorText(from->get_ref<const std::string&>());
  meta.lastModified = int64Field(*json, "lastModified");
  if (auto id = json->find("id"); id != json->end() && isLinkId(*id)) meta.id = id->get<std::string>();
  return meta;
}

ContribOpener::ContribOpener(int64_t maxBytes, ByteView publicKey, ByteView secretKey, Sink sink)
    : ContribOpener(maxBytes, publicKey, secretKey,
                    Taker([sink = std::move(sink)](Bytes& plain, size_t length) {
                      sink(ByteView(plain.data(), length));
                    })) {}

ContribOpener::ContribOpener(int64_t maxBytes, ByteView publicKey, ByteView secretKey, Taker taker)
    : maxBytes_(maxBytes), publicKey_(publicKey.begin(), publicKey.end()), taker_(std::move(taker)) {
  crypto::ensureSodium();
  if (crypto_secretstream_xchacha20poly1305_HEADERBYTES != kContribStreamHeaderBytes ||
      crypto_secretstream_xchacha20poly1305_ABYTES != kContribOverhead)
    throw std::logic_error("secretstream layout mismatch");
  if (publicKey.size() != crypto_box_PUBLICKEYBYTES || secretKey.size() != crypto_box_SECRETKEYBYTES)
    throw std::invalid_argument("contribution opener received a malformed key");
  secretKey_ = crypto::GuardedKey::fromBytes(secretKey);
}

ContribOpener::~ContribOpener() {
  release();
}

void ContribOpener::release() noexcept {
  crypto::wipe(&state_, sizeof state_);
  crypto::wipe(&mac_, sizeof mac_);
  secretKey_.dispose();
  if (!plain_.empty()) crypto::wipe(plain_);
}

void ContribOpener::refuse(ContribFault fault) {
  refused_ = fault;
  release();
  throw ContribRefused(fault);
}

void ContribOpener::failIfRefused() const {
  if (refused_) throw ContribRefused(*refused_);
}

void ContribOpener::start() {
  ContribHeader header;
  try {
    header = parseContribHeader(header_);
  } catch (const ContribRefused& refusal) {
    refuse(refusal.fault());
  }
  uint8_t contentKey[32];
  crypto::WipeOnExit wipeKey(contentKey, sizeof contentKey);
  int opened = secretKey_.withBytes([&](ByteView sk) {
    return crypto_box_seal_open(contentKey, header.sealedKey.data(), header.sealedKey.size(),
                                publicKey_.data(), sk.data());
  });
  // The link's secret key is needed once, for this seal.
  secretKey_.dispose();
  if (opened != 0) refuse(ContribFault::key);
  if (crypto_secretstream_xchacha20poly1305_init_pull(&state_, header.streamHeader.data(), contentKey) != 0)
    refuse(ContribFault::stream);
  started_ = true;
}

// What crypto_secretstream_xchacha20poly1305_pull does with a whole message, done as its bytes come: the
// one-time key from block 0 of the message's nonce, the tag byte through block 1, the text from block 2,
// the length block, and the next nonce from the tag.
void ContribOpener::openMessage(uint8_t sealedTag) {
  // The layout these steps rely on: the chacha20 key, then a 4-byte counter and the 8-byte inner nonce.
  static_assert(sizeof state_.k == crypto_stream_chacha20_ietf_KEYBYTES &&
                sizeof state_.nonce == crypto_stream_chacha20_ietf_NONCEBYTES &&
                crypto_stream_chacha20_ietf_NONCEBYTES == 12);
  uint8_t block[64] = {};
  crypto::WipeOnExit wipeBlock(block, sizeof block);
  crypto_stream_chacha20_ietf(block, sizeof block, state_.nonce, state_.k);
  crypto_onetimeauth_poly1305_init(&mac_, block);
  std::memset(block, 0, sizeof block);
  block[0] = sealedTag;
  crypto_stream_chacha20_ietf_xor_ic(block, block, sizeof block, state_.nonce, 1, state_.k);
  tag_ = block[0];
  block[0] = sealedTag;
  crypto_onetimeauth_poly1305_update(&mac_, block, sizeof block);
  plain_.resize(messageCapacity(!meta_) - kContribOverhead);
  decrypted_ = 0;
  heldBytes_ = 0;
}

// Cipher bytes, never the block counter's: each call but a message's last takes whole blocks.
void ContribOpener::decrypt(const uint8_t* cipher, size_t length) {
  crypto_onetimeauth_poly1305_update(&mac_, cipher, length);
  crypto_stream_chacha20_ietf_xor_ic(plain_.data() + decrypted_, cipher, length, state_.nonce,
                                     static_cast<uint32_t>(2 + decrypted_ / 64), state_.k);
  decrypted_ += length;
}

void ContribOpener::cipherBytes(ByteView bytes) {
  constexpr size_t kBlock = 64;
  constexpr size_t kTag = kContribOverhead - 1;
  // Finish the held block first; what follows it is then block-aligned.
  while (heldBytes_ > 0) {
    if (heldBytes_ >= kBlock) {
      if (heldBytes_ - kBlock + bytes.size() < kTag) break;
      decrypt(held_.data(), kBlock);
      heldBytes_ -= kBlock;
      std::memmove(held_.data(), held_.data() + kBlock, heldBytes_);
      continue;
    }
    const size_t need = kBlock - heldBytes_;
    if (bytes.size() < need + kTag) break;
    std::memcpy(held_.data() + heldBytes_, bytes.data(), need);
    bytes = bytes.subspan(need);
    heldBytes_ = 0;
    decrypt(held_.data(), kBlock);
  }
  if (heldBytes_ == 0 && bytes.size() >= kBlock + kTag) {
    const size_t whole = (bytes.size() - kTag) / kBlock * kBlock;
    decrypt(bytes.data(), whole);
    bytes = bytes.subspan(whole);
  }
  if (!bytes.empty()) std::memcpy(held_.data() + heldBytes_, bytes.data(), bytes.size());
  heldBytes_ += bytes.size();
}

void ContribOpener::closeMessage() {
  constexpr size_t kTag = kContribOverhead - 1;
  const size_t rest = heldBytes_ - kTag;
  decrypt(held_.data(), rest);
  const uint64_t plainLength = decrypted_;
  static constexpr uint8_t kZeros[16] = {};
  crypto_onetimeauth_poly1305_update(&mac_, kZeros, (uint64_t{0x10} - 64 + plainLength) & 0xf);
  uint8_t lengths[16] = {};
  const uint64_t authenticated = 64 + plainLength;
  for (int i = 0; i < 8; ++i)
    lengths[8 + i] = static_cast<uint8_t>(authenticated >> (8 * i));
  crypto_onetimeauth_poly1305_update(&mac_, lengths, sizeof lengths);
  uint8_t mac[crypto_onetimeauth_poly1305_BYTES];
  crypto::WipeOnExit wipeMac(mac, sizeof mac);
  crypto_onetimeauth_poly1305_final(&mac_, mac);
  if (sodium_memcmp(mac, held_.data() + rest, sizeof mac) != 0) refuse(ContribFault::stream);
  constexpr size_t kCounterBytes = 4;
  for (size_t i = 0; i < 8; ++i)
    state_.nonce[kCounterBytes + i] ^= mac[i];
  sodium_increment(state_.nonce, kCounterBytes);
  if ((tag_ & crypto_secretstream_xchacha20poly1305_TAG_REKEY) != 0 ||
      sodium_is_zero(state_.nonce, kCounterBytes))
    crypto_secretstream_xchacha20poly1305_rekey(&state_);
  messageIn_ = 0;
  heldBytes_ = 0;

  const bool isMeta = !meta_;
  const bool isFinal = tag_ == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  ByteView plain(plain_.data(), static_cast<size_t>(plainLength));
  if (isMeta) {
    if (isFinal) refuse(ContribFault::size);
    try {
      meta_ = parseContribMeta(plain, maxBytes_);
    } catch (const ContribRefused& refusal) {
      refuse(refusal.fault());
    }
    crypto::wipe(plain_);
    return;
  }
  received_ += static_cast<int64_t>(plain.size());
  if (received_ > meta_->size) refuse(ContribFault::size);
  if (isFinal) final_ = true;
  if (!plain.empty()) taker_(plain_, plain.size());
}

void ContribOpener::messageBytes(ByteView bytes) {
  if (messageIn_ == 0) {
    openMessage(bytes[0]);
    bytes = bytes.subspan(1);
    messageIn_ = 1;
  }
  cipherBytes(bytes);
  messageIn_ += bytes.size();
  if (messageIn_ == messageCapacity(!meta_)) closeMessage();
}

void ContribOpener::accept(ByteView bytes) {
  if (!started_ && !bytes.empty()) {
    size_t take = std::min(bytes.size(), kContribHeaderBytes - headerFilled_);
    std::memcpy(header_.data() + headerFilled_, bytes.data(), take);
    headerFilled_ += take;
    bytes = bytes.subspan(take);
    if (headerFilled_ == kContribHeaderBytes) start();
  }
  while (!bytes.empty()) {
    if (final_) refuse(ContribFault::stream);
    size_t take = std::min(bytes.size(), messageCapacity(!meta_) - messageIn_);
    messageBytes(bytes.first(take));
    bytes = bytes.subspan(take);
  }
}

void ContribOpener::push(ByteView chunk) {
  failIfRefused();
  total_ += static_cast<int64_t>(chunk.size());
  if (total_ > maxBytes_) refuse(ContribFault::tooLarge);
  accept(chunk);
}

std::span<uint8_t> ContribOpener::room() {
  failIfRefused();
  if (!started_) return std::span(header_).subspan(headerFilled_);
  const size_t capacity = messageCapacity(!meta_);
  if (message_.size() < capacity) message_.resize(capacity);
  return std::span(message_).first(capacity - messageIn_);
}

void ContribOpener::took(size_t length) {
  failIfRefused();
  total_ += static_cast<int64_t>(length);
  if (total_ > maxBytes_) refuse(ContribFault::tooLarge);
  if (!started_) {
    headerFilled_ += length;
    if (headerFilled_ == kContribHeaderBytes) start();
    return;
  }
  accept(ByteView(message_.data(), length));
}

ContribMeta ContribOpener::finish() {
  failIfRefused();
  if (!started_ || (!meta_ && messageIn_ == 0)) refuse(ContribFault::truncated);
  if (messageIn_ > 0) {
    if (final_) refuse(ContribFault::stream);
    if (messageIn_ < kContribOverhead) refuse(ContribFault::truncated);
    closeMessage();
  }
  if (!meta_ || !final_) refuse(ContribFault::truncated);
  if (received_ != meta_->size) refuse(ContribFault::size);
  release();
  return *meta_;
}

ContribMeta ContribOpener::open(const std::function<std::optional<ByteView>()>& next, int64_t maxBytes,
                                ByteView publicKey, ByteView secretKey, Sink sink) {
  ContribOpener opener(maxBytes, publicKey, secretKey, std::move(sink));
  while (auto chunk = next())
    opener.push(*chunk);
  return opener.finish();
}

ContribMeta ContribOpener::read(const std::function<size_t(std::span<uint8_t>)>& readInto, int64_t maxBytes,
                                ByteView publicKey, ByteView secretKey, Taker taker) {
  ContribOpener opener(maxBytes, publicKey, secretKey, std::move(taker));
  while (size_t length = readInto(opener.room()))
    opener.took(length);
  return opener.finish();
}

}  // namespace ombrel::links
