/*
 * Builds contribution objects with the test writer and opens them again, checking the plain bytes,
 * the meta or the fault that comes out. Objects travel by two routes, pushed pieces and reads into
 * the opener's own room, and in many piece sizes, since neither may change the outcome. The
 * fixture draws a fresh link key pair per test; open() turns a refusal into a value that can be
 * compared, and openEveryWay() repeats it over routes and sizes. The last tests drive the opener
 * object directly, where push must come before finish and a failure has to stick.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/contrib/contrib_opener.h"
#include "core_links/tests/contrib_writer.h"

namespace ombrel::links {
namespace {

using testing::ContribShape;
using testing::metaJson;
using testing::writeContribution;

// 67108864 bytes. The largest object built below is a little over 3 MiB, so under this limit
// tooLarge can only come from a meta that claims more than the limit.
constexpr int64_t kLimit = 64 << 20;

// After open() either meta or fault is set, not both: a refusal is thrown before the meta is
// assigned. The content is not cleared on a refusal, so it may hold text delivered before the
// fault.
struct Opened {
  std::optional<ContribMeta> meta;
  std::optional<ContribFault> fault;
  Bytes content;
};

class ContribOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::ensureSodium();
    // crypto_box_keypair writes 32 bytes through each pointer and takes no length, so both buffers
    // need their size first.
    pk_.resize(32);
    sk_.resize(32);
    crypto_box_keypair(pk_.data(), sk_.data());
  }

  // Pushed in chunks of `chunk` bytes, or with `inPlace` written into the opener's room at most that many
  // at a time and each message's buffer taken away, an empty one left in its place.
  Opened open(ByteView object, size_t chunk, int64_t maxBytes = kLimit, bool inPlace = false) {
    Opened result;
    // Shared by reference with whichever source lambda runs, so the position survives from one
    // call to the next.
    size_t at = 0;
    auto sink = [&](ByteView plain) {
      result.content.insert(result.content.end(), plain.begin(), plain.end());
    };
    try {
      if (inPlace)
        result.meta = ContribOpener::read(
            [&](std::span<uint8_t> room) {
              // At the end of the object the third term is 0, and that zero-length read is how the
              // source reports the end.
              size_t length = std::min({chunk, room.size(), object.size() - at});
              std::memcpy(room.data(), object.data() + at, length);
              at += length;
              return length;
            },
            maxBytes, pk_, sk_,
            [&](Bytes& plain, size_t length) {
              // The swap leaves an empty buffer behind and frees the old one when the lambda
              // returns, so an opener that counted on its buffer still being there would fail
              // here. The text is bounded by length, not by the size of the buffer.
              Bytes taken;
              taken.swap(plain);
              sink(ByteView(taken.data(), length));
            });
      else
        result.meta = ContribOpener::open(
            [&]() -> std::optional<ByteView> {
              // On this route the end is nullopt, not an empty piece.
              if (at >= object.size()) return std::nullopt;
              ByteView piece = object.subspan(at, std::min(chunk, object.size() - at));
              at += piece.size();
              return piece;
            },
            maxBytes, pk_, sk_, sink);
    } catch (const ContribRefused& refusal) {
      // Only a refusal becomes a value. An exception of another type leaves open() and fails the
      // test.
      result.fault = refusal.fault();
    }
    return result;
  }

  // The same outcome whichever way the object is cut.
  Opened openEveryWay(ByteView object, int64_t maxBytes = kLimit) {
    // One byte more than the object holds, so this piece is the whole object and serves as the
    // reference for the cut runs.
    Opened whole = open(object, object.size() + 1, maxBytes);
    // Also one whole message to a chunk, shifted by the header, and chunks that hold whole messages and
    // pieces of others.
    for (size_t chunk : {size_t(1), size_t(4097), size_t(333333), kContribChunkBytes,
                         kContribChunkBytes + kContribOverhead, 2 * kContribChunkBytes + 1}) {
      if (chunk == 1 && object.size() > 300000) continue;  // a byte at a time only for small objects
      for (bool inPlace : {false, true}) {
        Opened cut = open(object, chunk, maxBytes, inPlace);
        EXPECT_EQ(cut.fault, whole.fault) << "chunks of " << chunk << (inPlace ? " in place" : "");
        EXPECT_EQ(cut.meta, whole.meta) << "chunks of " << chunk << (inPlace ? " in place" : "");
        // How much text reached the sink before a fault is not compared; only objects that opened
        // must agree on their content.
        if (!cut.fault) EXPECT_EQ(cut.content, whole.content) << "chunks of " << chunk;
      }
    }
    return whole;
  }

  Bytes pk_, sk_;
};

// Bytes run 7, 38, 69 and so on, repeating after 256 because 31 is odd. Within that span no value
// occurs twice, so a shift by fewer than 256 bytes shows in a comparison.
Bytes fileOf(size_t size) {
  Bytes file(size);
  for (size_t i = 0; i < size; ++i)
    file[i] = static_cast<uint8_t>(i * 31 + 7);
  return file;
}

TEST_F(ContribOpenerTest, ValidObjectsOpenToTheirFileAndMeta) {
  struct Case {
    const char* what;
    size_t size;
    ContribShape shape;
  };
  ContribShape emptyFinal;
  emptyFinal.emptyFinal = true;
  // The sizes sit on and between message bounds: a full message may itself be the final one, a
  // full message may also be followed by a final one without text, and the last case ends with a
  // message of 524288 bytes.
  const Case cases[] = {
      {"one byte, the smallest object", 1, {}},
      {"exactly 1 MiB in one final message", kContribChunkBytes, {}},
      {"3 MiB and an empty final message", 3 * kContribChunkBytes, emptyFinal},
      {"1 MiB and a half", kContribChunkBytes + kContribChunkBytes / 2, {}},
  };
  for (const auto& c : cases) {
    Bytes file = fileOf(c.size);
    Bytes object = writeContribution(pk_, metaJson(static_cast<int64_t>(c.size)), file, c.shape);
    // 109 bytes of header, 4096 + 17 of sealed meta and 1 + 17 for the single byte make 4240.
    if (c.size == 1) EXPECT_EQ(object.size(), kContribMinObjectBytes);
    auto opened = openEveryWay(object);
    // Has to stop the test here, since the lines below dereference the meta.
    ASSERT_FALSE(opened.fault) << c.what << ": " << contribFaultName(*opened.fault);
    EXPECT_EQ(opened.meta->size, static_cast<int64_t>(c.size)) << c.what;
    EXPECT_EQ(opened.meta->name, "IMG_1.JPG");
    EXPECT_EQ(opened.content, file) << c.what;
  }
}

// A short last message is only known as the last at the end: every length around the cipher's 16- and
// 64-byte bounds against cuts that gather it in pieces, end exactly on it or hold it whole in one chunk.
TEST_F(ContribOpenerTest, LastMessagesOfEveryLengthOpenWhereverTheCutsFall) {
  const size_t lengths[] = {1, 15, 16, 17, 47, 48, 63, 64, 65, 79, 80, 81, 129};
  for (size_t length : lengths) {
    Bytes file = fileOf(length);
    Bytes object = writeContribution(pk_, metaJson(static_cast<int64_t>(length)), file);
    // The 109-byte header shifts the cuts against the messages. With 15 bytes of text the object
    // has 4254 bytes, and pieces of 4113 split it into 4113 and 141: the second holds the last 109
    // bytes of the meta message and all 32 of the final one.
    for (size_t chunk : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(63), size_t(64), size_t(65),
                         size_t(79), size_t(80), size_t(81), size_t(4113), object.size()}) {
      for (bool inPlace : {false, true}) {
        if (chunk == 1 && inPlace) continue;  // a byte at a time costs much, and pushing covers it
        Opened opened = open(object, chunk, kLimit, inPlace);
        ASSERT_FALSE(opened.fault) << length << " bytes in chunks of " << chunk << ": "
                                   << contribFaultName(*opened.fault);
        EXPECT_EQ(opened.content, file) << length << " bytes in chunks of " << chunk;
      }
    }
    // The last message's tag byte, its last text byte and each byte of its authenticator.
    const size_t last = object.size() - length - kContribOverhead;
    // For 15 bytes of text in an object of 4254, the tag byte is at 4222, the last text byte at
    // 4237 and the authenticator at 4238 to 4253.
    std::vector<size_t> changed = {last, object.size() - 17};
    for (size_t i = object.size() - 16; i < object.size(); ++i)
      changed.push_back(i);
    for (size_t at : changed) {
      Bytes tampered = object;
      tampered[at] ^= 0x40;
      // Pieces of 17 bytes make the opener gather the message in parts, the other size hands it
      // over whole. Both must end in a stream fault, also for the tag byte, which the
      // authenticator covers.
      for (size_t chunk : {size_t(17), object.size()})
        EXPECT_EQ(open(tampered, chunk).fault, ContribFault::stream) << length << " bytes, byte " << at;
    }
  }
}

// Messages tagged to push or to rekey move the stream's nonce and key as the library's own reader does.
TEST_F(ContribOpenerTest, PushAndRekeyTagsBetweenMessagesAreFollowed) {
  // Three messages: two full ones that carry the tag under test and a final one of 100 bytes. If a
  // rekey were not followed, the message after it would fail to authenticate.
  Bytes file = fileOf(2 * kContribChunkBytes + 100);
  for (uint8_t tag :
       {crypto_secretstream_xchacha20poly1305_TAG_PUSH, crypto_secretstream_xchacha20poly1305_TAG_REKEY}) {
    ContribShape shape;
    shape.fileTag = tag;
    Bytes object = writeContribution(pk_, metaJson(static_cast<int64_t>(file.size())), file, shape);
    auto opened = openEveryWay(object);
    ASSERT_FALSE(opened.fault) << int(tag) << ": " << contribFaultName(*opened.fault);
    EXPECT_EQ(opened.content, file) << int(tag);
  }
}

TEST_F(ContribOpenerTest, MetaFieldsReadByTheirRules) {
  const std::string longName(1025, 'n');
  struct Case {
    std::string meta;
    std::optional<ContribFault> fault;
  };
  const Case cases[] = {
      {metaJson(
           5,
           R"(,"from":"  Sea\n\nand\u200b Sky ","lastModified":1.7e12,"id":"00112233445566778899aabbccddeeff")"),
       std::nullopt},
      {R"({"v":2,"name":"a","size":5})", ContribFault::version},
      {R"({"name":"a","size":5})", ContribFault::version},
      {R"({"v":1,"name":"a","size":0})", ContribFault::field},
      {R"({"v":1,"name":"a","size":5.5})", ContribFault::field},
      {R"({"v":1,"size":5})", ContribFault::field},
      {R"({"v":1,"name":")" + longName + R"(","size":5})", ContribFault::field},
      {metaJson(5, R"(,"from":5)"), ContribFault::field},
      {metaJson(kLimit + 1), ContribFault::tooLarge},
      {"[1,2]", ContribFault::meta},
      {"{\"v\":1,", ContribFault::meta},
  };
  for (const auto& c : cases) {
    auto opened = open(writeContribution(pk_, c.meta, fileOf(5)), 4096);
    EXPECT_EQ(opened.fault, c.fault) << c.meta.substr(0, 80);
    if (!c.fault) {
      EXPECT_EQ(opened.meta->from, "Sea and Sky");
      EXPECT_EQ(opened.meta->lastModified, 1700000000000);
      EXPECT_EQ(opened.meta->id, "00112233445566778899aabbccddeeff");
    }
  }
  // Some odd optional values are tolerated: a null "from" reads as empty, and a "lastModified" or
  // "id" of the wrong form is dropped. A number as "from" is refused in the table above.
  auto plain = open(
      writeContribution(pk_, metaJson(5, R"(,"from":null,"lastModified":"x","id":"ABC")"), fileOf(5)), 100);
  ASSERT_TRUE(plain.meta);
  EXPECT_EQ(plain.meta->from, "");
  EXPECT_FALSE(plain.meta->lastModified);
  EXPECT_FALSE(plain.meta->id);
}

TEST_F(ContribOpenerTest, EachDefectIsRefusedWithItsFault) {
  Bytes file = fileOf(10);
  Bytes good = writeContribution(pk_, metaJson(10), file);
  // The size is what the meta claims and fileBytes is what gets written, so passing different
  // values produces an object whose meta disagrees with its content.
  auto shaped = [&](auto change, int64_t size = 10, size_t fileBytes = 10) {
    ContribShape shape;
    change(shape);
    return writeContribution(pk_, metaJson(size), fileOf(fileBytes), shape);
  };
  Bytes otherPk(32), otherSk(32);
  crypto_box_keypair(otherPk.data(), otherSk.data());
  Bytes tampered = good;
  // Messages start at byte 109 and the sealed meta runs to byte 4221, so this changes the meta
  // message, not the header.
  tampered[200] ^= 1;
  Bytes afterFinal = good;
  // The last message now seems to be 28 bytes long instead of 27, which puts its authenticator one
  // byte off.
  afterFinal.push_back(0);
  // Two whole messages of the file, both tagged final: a valid message after the end.
  const Bytes wholeAfterFinal =
      shaped([](ContribShape& s) { s.fileTag = crypto_secretstream_xchacha20poly1305_TAG_FINAL; },
             2 * kContribChunkBytes, 2 * kContribChunkBytes);
  // The object shrinks from 4249 to 4238 bytes. The 16 left of the final message are one fewer
  // than the 17 a message without any text takes, so it counts as truncated rather than as a
  // failed message.
  Bytes shortLast = good;
  shortLast.resize(good.size() - 27 + 16);  // the final message cut to 16 bytes
  struct Case {
    const char* what;
    Bytes object;
    ContribFault fault;
    int64_t maxBytes = kLimit;
  };
  // The header is 4 bytes of magic, 1 of version, 80 of sealed key and 24 of stream header, so 108
  // bytes is one short of it. A meta of 4095 bytes makes a message of 4112; the opener takes 4113,
  // swallows a byte of the next message and fails to authenticate, hence stream and not meta.
  const Case cases[] = {
      {"108 bytes", Bytes(good.begin(), good.begin() + 108), ContribFault::truncated},
      {"the header alone", Bytes(good.begin(), good.begin() + 109), ContribFault::truncated},
      {"no final message", Bytes(good.begin(), good.begin() + 109 + 4113), ContribFault::truncated},
      {"a last message of 16 bytes", shortLast, ContribFault::truncated},
      {"untagged end", shaped([](ContribShape& s) { s.noFinal = true; }), ContribFault::truncated},
      {"another magic", shaped([](ContribShape& s) { s.magic = "ZVCX"; }), ContribFault::magic},
      {"version 2", shaped([](ContribShape& s) { s.version = 2; }), ContribFault::version},
      {"sealed to another link", writeContribution(otherPk, metaJson(10), file), ContribFault::key},
      {"a changed byte", tampered, ContribFault::stream},
      {"a byte after the final message", afterFinal, ContribFault::stream},
      {"a whole message after the final one", wholeAfterFinal, ContribFault::stream},
      {"meta of 4095 bytes", shaped([](ContribShape& s) { s.metaPlainBytes = 4095; }), ContribFault::stream},
      {"meta padded with zero bytes", shaped([](ContribShape& s) { s.padding = '\0'; }), ContribFault::meta},
      {"final tag on the meta", shaped([](ContribShape& s) { s.finalOnMeta = true; }), ContribFault::size},
      {"one byte more than its size", shaped([](ContribShape&) {}, 10, 11), ContribFault::size},
      {"one byte less than its size", shaped([](ContribShape&) {}, 10, 9), ContribFault::size},
      {"one byte over the limit", good, ContribFault::tooLarge, static_cast<int64_t>(good.size()) - 1},
  };
  for (const auto& c : cases) {
    auto opened = openEveryWay(c.object, c.maxBytes);
    EXPECT_EQ(opened.fault, c.fault) << c.what << ": "
                                     << (opened.fault ? contribFaultName(*opened.fault)
                                                      : std::string_view("opened"));
  }
  // The limit applies to the object's own length and is inclusive: 4249 passes, while 4248 was
  // refused above although the meta claims just 10 bytes.
  EXPECT_FALSE(openEveryWay(good, static_cast<int64_t>(good.size())).fault);
}

// A meta message shorter than 4096 bytes is not a meta message: framed as the opener reads it, it fails
// to authenticate; written as its own message of 4095 bytes and read as one, it is refused as meta.
TEST_F(ContribOpenerTest, MetaMessageOfAnotherLengthIsRefused) {
  Bytes plain(4095, ' ');
  EXPECT_THROW(parseContribMeta(plain, kLimit), ContribRefused);
  // EXPECT_THROW does not show which fault was thrown, so the call is repeated to catch the
  // refusal and read it.
  try {
    parseContribMeta(plain, kLimit);
  } catch (const ContribRefused& refusal) {
    EXPECT_EQ(refusal.fault(), ContribFault::meta);
  }
  // Spaces after the closing brace are legal JSON whitespace, so the padded text parses at exactly
  // 4096 bytes.
  std::string padded = metaJson(3);
  padded.resize(4096, ' ');
  EXPECT_EQ(parseContribMeta(asBytes(padded), kLimit).size, 3);
}

TEST_F(ContribOpenerTest, FirstFaultWinsAndNothingIsKept) {
  // The meta claims 10 bytes and the file has 11. The push below still passes, because the short
  // last message is judged only once finish() tells that nothing follows.
  Bytes object = writeContribution(pk_, metaJson(10), fileOf(11));
  // Taken before the opener exists, so the checks measure the change it causes and not an absolute
  // count.
  const int64_t live = crypto::GuardedKey::liveCount();
  ContribOpener opener(kLimit, pk_, sk_, [](ByteView) {});
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live + 1);
  opener.push(ByteView(object));
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);  // the link's secret key served its one seal
  auto faultOf = [](auto&& call) -> std::optional<ContribFault> {
    try {
      call();
    } catch (const ContribRefused& refusal) {
      return refusal.fault();
    }
    return std::nullopt;
  };
  EXPECT_EQ(faultOf([&] { opener.finish(); }), ContribFault::size);
  // A call after the refusal repeats the first fault and does not raise a new one for the three
  // stray bytes.
  EXPECT_EQ(faultOf([&] { opener.push(Bytes(3)); }), ContribFault::size);
  EXPECT_EQ(faultOf([&] { opener.finish(); }), ContribFault::size);
  // A key of the wrong length is the caller's mistake, so it is not reported as a ContribRefused.
  EXPECT_THROW(ContribOpener(kLimit, Bytes(31), sk_, [](ByteView) {}), std::invalid_argument);
}

TEST_F(ContribOpenerTest, SinkFailurePassesThroughUnchanged) {
  Bytes object = writeContribution(pk_, metaJson(5), fileOf(5));
  // The five bytes form a short last message, which may reach the sink only in finish(), so both
  // calls stand inside the one expectation.
  ContribOpener opener(kLimit, pk_, sk_, [](ByteView) { throw std::runtime_error("disk full"); });
  EXPECT_THROW(
      {
        opener.push(object);
        opener.finish();
      },
      std::runtime_error);
}

}  // namespace
}  // namespace ombrel::links
