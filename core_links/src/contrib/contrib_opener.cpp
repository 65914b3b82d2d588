/*
 * Decrypts one contribution object as its bytes arrive and hands the file's plain bytes on,
 * message by message. Bytes come in through push, or through room and took; accept gathers them
 * until the header or a message is whole, then start recovers the content key and pull opens the
 * message. The first message holds the meta record, the later ones the file. Plain bytes leave
 * before the object's end has been seen, so a caller must treat them as provisional until finish
 * returns. A refusal is kept in refused_, and later calls throw it again.
 */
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

// Indexed by the value of ContribFault, so the order must follow the enum: key is 3 and gives
// "key". A new fault needs its name here at the same position.
constexpr std::array<std::string_view, 10> kFaultNames = {
    "truncated", "magic", "version", "key", "stream", "meta", "field", "size", "tooLarge", "notMedia"};

// Sealed size of a full message: 4096 + 17 = 4113 bytes for the meta message, 1048576 + 17 =
// 1048593 for a file message.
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
  // The length is checked first because the fixed offsets below rely on it: magic at 0 to 3,
  // version at 4, sealed key at 5 to 84, stream header at 85 to 108. Bytes beyond those are
  // ignored.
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
  // The version is judged before the other fields, so a record of another version is refused as
  // version even when its fields differ as well.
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
  // An id that is not a link id is left unset instead of refusing the contribution, unlike a wrong
  // name, size or from.
  if (auto id = json->find("id"); id != json->end() && isLinkId(*id)) meta.id = id->get<std::string>();
  return meta;
}

// Wraps the sink as a taker that shows it just the first `length` bytes and leaves the buffer with
// the opener, so both kinds run through the same code.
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

// Runs on refusal, at the end of finish and again from the destructor, so each step has to bear
// repeating. plain_ is whatever buffer the opener holds now; one that a taker swapped out is not
// wiped here.
void ContribOpener::release() noexcept {
  crypto::wipe(&state_, sizeof state_);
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
    // Goes through refuse rather than letting the exception pass, so the fault is remembered and
    // the keys are wiped.
    refuse(refusal.fault());
  }
  uint8_t contentKey[32];
  crypto::WipeOnExit wipeKey(contentKey, sizeof contentKey);
  // The seal adds 48 bytes, so the 80 sealed bytes give exactly the 32 of contentKey. Opening
  // fails when the seal was made for another key pair or was altered.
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
  // The meta message comes next, so the buffer starts at 4113 bytes; pull enlarges it once that
  // message has been accepted.
  message_.resize(messageCapacity(true));
  filled_ = 0;
}

void ContribOpener::pull(const uint8_t* message, size_t length) {
  const bool isMeta = !meta_;
  // Sized anew for each message, because a taker may have swapped in a buffer of another size.
  plain_.resize(messageCapacity(isMeta) - kContribOverhead);
  unsigned long long plainLength = 0;
  unsigned char tag = 0;
  // The stream state moves on with each message, so a dropped, repeated or reordered message fails
  // here just as an altered one does.
  if (crypto_secretstream_xchacha20poly1305_pull(&state_, plain_.data(), &plainLength, &tag, message, length,
                                                 nullptr, 0) != 0)
    refuse(ContribFault::stream);
  const bool isFinal = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  ByteView plain(plain_.data(), static_cast<size_t>(plainLength));
  if (isMeta) {
    // A final meta message would leave no file message to follow, while the declared size must be
    // above zero.
    if (isFinal) refuse(ContribFault::size);
    try {
      meta_ = parseContribMeta(plain, maxBytes_);
    } catch (const ContribRefused& refusal) {
      refuse(refusal.fault());
    }
    crypto::wipe(plain_);
    message_.resize(messageCapacity(false));
    return;
  }
  received_ += static_cast<int64_t>(plain.size());
  // Checked before the taker runs, so it is never given more than the declared size. For a
  // declared size of 1500000 the messages bring 1048576 and then 451424 bytes.
  if (received_ > meta_->size) refuse(ContribFault::size);
  if (isFinal) final_ = true;
  // An empty final message, possible when the file ends on a message boundary, still sets final_
  // but is not handed on.
  if (!plain.empty()) taker_(plain_, plain.size());
}

void ContribOpener::push(ByteView chunk) {
  failIfRefused();
  total_ += static_cast<int64_t>(chunk.size());
  // The limit counts the object's bytes as they arrive, header and overhead included, and is
  // tested before any byte of this chunk is opened.
  if (total_ > maxBytes_) refuse(ContribFault::tooLarge);
  while (!chunk.empty()) {
    // A whole message inside the chunk is pulled from there; only the pieces of messages cut by the
    // chunk's ends are gathered in the opener's buffer.
    if (started_ && filled_ == 0 && chunk.size() >= message_.size()) {
      if (final_) refuse(ContribFault::stream);
      // Taken before the call because pull enlarges message_ after the meta message; the chunk
      // must advance by the length that was read.
      const size_t length = message_.size();
      pull(chunk.data(), length);
      chunk = chunk.subspan(length);
      continue;
    }
    std::span<uint8_t> space = room();
    size_t take = std::min(chunk.size(), space.size());
    std::memcpy(space.data(), chunk.data(), take);
    chunk = chunk.subspan(take);
    accept(take);
  }
}

// Never empty, since accept empties or replaces a buffer as soon as it is full. read depends on
// this: a reader given no space could only return 0, which means the end. Ask again after each
// took, which may reallocate message_.
std::span<uint8_t> ContribOpener::room() {
  failIfRefused();
  if (!started_) return std::span(header_).subspan(headerFilled_);
  return std::span(message_).subspan(filled_);
}

// `length` must not exceed the room last given: accept recognises a full buffer by equality.
void ContribOpener::took(size_t length) {
  failIfRefused();
  total_ += static_cast<int64_t>(length);
  if (total_ > maxBytes_) refuse(ContribFault::tooLarge);
  accept(length);
}

void ContribOpener::accept(size_t length) {
  if (length == 0) return;
  if (!started_) {
    headerFilled_ += length;
    if (headerFilled_ == kContribHeaderBytes) start();
    return;
  }
  // A single byte after the final message is enough to refuse the object.
  if (final_) refuse(ContribFault::stream);
  filled_ += length;
  if (filled_ == message_.size()) {
    filled_ = 0;
    pull(message_.data(), message_.size());
  }
}

ContribMeta ContribOpener::finish() {
  failIfRefused();
  if (!started_ || (!meta_ && filled_ == 0)) refuse(ContribFault::truncated);
  // A remainder here is the last, shorter message, whose end is known only from the end of the
  // object. Below 17 bytes it cannot hold even the overhead; a longer piece of a cut message fails
  // authentication in pull and is refused as stream.
  if (filled_ > 0) {
    if (final_) refuse(ContribFault::stream);
    if (filled_ < kContribOverhead) refuse(ContribFault::truncated);
    size_t length = filled_;
    filled_ = 0;
    pull(message_.data(), length);
  }
  // Catches an object cut exactly between two messages: each one opened, but none was final.
  if (!meta_ || !final_) refuse(ContribFault::truncated);
  if (received_ != meta_->size) refuse(ContribFault::size);
  release();
  return *meta_;
}

ContribMeta ContribOpener::open(const std::function<std::optional<ByteView>()>& next, int64_t maxBytes,
                                ByteView publicKey, ByteView secretKey, Sink sink) {
  ContribOpener opener(maxBytes, publicKey, secretKey, std::move(sink));
  // An empty chunk does not end the object; an empty optional does.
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
