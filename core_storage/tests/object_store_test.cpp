/*
 * Checks the small rules that the stores share: which keys are valid and public, how ETags,
 * ranges, dates and headers are read, and how large the parts of an upload are. The tests call
 * pure functions and value types with fixed input, so they need no store and no network and do not
 * depend on each other. Errors are compared as text through one helper, which fixes the messages
 * as well as the kinds.
 */
#include "core_storage/src/common/object_store.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/s3/multipart_etag.h"

namespace ombrel::storage {
namespace {

// Turns the outcome into text: the exception's own form, or "passed" when nothing was thrown.
// Exceptions that are not a StoreException go through and fail the test.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StoreException& e) {
    return e.toString();
  }
  return "passed";
}

TEST(ObjectKeys, ValidationTable) {
  EXPECT_EQ(failureOf([] { validateObjectKey(""); }), "StoreException(empty object key, InvalidKey)");
  // A dot segment is refused wherever it stands, but the segment must consist of the dots alone:
  // ".b" is accepted below, as are empty segments and slashes at either end.
  for (const char* bad : {"a/./b", "..", "a/.."}) {
    EXPECT_EQ(failureOf([&] { validateObjectKey(bad); }),
              "StoreException(object key contains a dot segment, InvalidKey)")
        << bad;
  }
  for (const char* good : {"a//b", "a/", "/a", "a/.b"})
    EXPECT_EQ(failureOf([&] { validateObjectKey(good); }), "passed");
}

TEST(ObjectKeys, PublicPrefix) {
  EXPECT_EQ(failureOf([] { checkPublicKey("links/x"); }), "passed");
  // The bare prefix names no object, so it is refused too.
  EXPECT_EQ(failureOf([] { checkPublicKey("links/"); }),
            "StoreException(only objects under links/ may be public, NotPublicPrefix)");
  EXPECT_NE(failureOf([] { checkPublicKey("files/x"); }), "passed");
}

TEST(ObjectKeys, CodePointOrder) {
  EXPECT_LT(compareObjectKeys("a", "ab"), 0);
  EXPECT_LT(compareObjectKeys("ab", "b"), 0);
  EXPECT_EQ(compareObjectKeys("x", "x"), 0);
  // U+FFFD sorts before U+1F600 although its first UTF-16 unit is larger.
  EXPECT_LT(compareObjectKeys("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0);
}

TEST(Etags, NormaliseAndCompare) {
  EXPECT_EQ(normalizeEtag("W/\"abc\""), "abc");
  EXPECT_EQ(normalizeEtag("\"abc\""), "abc");
  // A lone quote is not a pair and stays as it is.
  EXPECT_EQ(normalizeEtag("\""), "\"");
  EXPECT_EQ(normalizeEtag("  abc "), "abc");
  EXPECT_TRUE(sameEtag("\"abc\"", "W/abc"));
  // An absent ETag equals nothing, so a missing value cannot pass as a match.
  EXPECT_FALSE(sameEtag(std::nullopt, "abc"));
}

TEST(Ranges, SliceAndHeader) {
  Bytes ten(10);
  for (int i = 0; i < 10; ++i)
    ten[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(sliceRange(ten, std::nullopt, std::nullopt).size(), 10u);
  // Both ends are included, so 2 to 4 gives three bytes.
  EXPECT_EQ(sliceRange(ten, 2, 4), (Bytes{2, 3, 4}));
  // An end past the last byte is cut to it, while a start past it, as in the next case, is an
  // error.
  EXPECT_EQ(sliceRange(ten, 8, 100), (Bytes{8, 9}));
  EXPECT_EQ(failureOf([&] { sliceRange(ten, 10, std::nullopt); }),
            "StoreException(range not satisfiable, status 416)");
  EXPECT_NE(failureOf([&] { sliceRange(ten, 5, 3); }), "passed");
  EXPECT_EQ(rangeHeader(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(rangeHeader(0, 0), "bytes=0-0");
  EXPECT_EQ(rangeHeader(10, std::nullopt), "bytes=10-");
  // A missing start is read as 0: this asks for the first 100 bytes, not the last 99.
  EXPECT_EQ(rangeHeader(std::nullopt, 99), "bytes=0-99");
  EXPECT_EQ(failureOf([] { checkReadLength(3, 5); }), "StoreException(read 3 of 5 bytes)");
}

TEST(Capabilities, PartSizes) {
  StoreCapabilities defaults;
  EXPECT_EQ(defaults.partSizeFor(int64_t{1} << 30), 8 * 1'048'576);
  // The part size grows with the object: 100 GiB in parts of 8 MiB would be 12,800 parts, in parts
  // of 12 MiB it is 8,534.
  EXPECT_EQ(defaults.partSizeFor(int64_t{100} << 30), 12 * 1'048'576);
  StoreCapabilities dropbox{true,
                            true,
                            true,
                            8'388'608,
                            8'388'608,
                            262'143,
                            true,
                            2'199'019'061'248,
                            std::chrono::seconds(604'800)};
  EXPECT_EQ(dropbox.partSizeFor(1), 8'388'608);
  // 262,143 parts of 8,388,608 bytes hold 2,199,014,866,944 bytes. One byte more would need
  // another part, and this store's part size does not grow.
  EXPECT_EQ(failureOf([&] { dropbox.partSizeFor(int64_t{262'143} * 8'388'608 + 1); }),
            "StoreException(object too large for this store, EntityTooLarge)");
  EXPECT_EQ(dropbox.toString(),
            "StoreCapabilities(create: true, replace: true, multipart: true of 8388608, streaming: true)");
}

TEST(ValueTypes, TextAndJsonForms) {
  EXPECT_EQ((ObjectInfo{"a/b", 12, std::nullopt, std::nullopt}.toString()), "ObjectInfo(a/b, 12 bytes)");
  EXPECT_EQ((StoreSpace{5, std::nullopt}.toString()), "StoreSpace(used: 5, free: null)");
  PartEtag part{3, "\"abc\""};
  EXPECT_EQ(compactJson(part.toJson()), R"({"n":3,"e":"\"abc\""})");
  EXPECT_EQ(PartEtag::fromJson(part.toJson()), part);
  // The part number must be a JSON number; the text "3" is not converted.
  EXPECT_THROW(PartEtag::fromJson(Json::parse(R"({"n":"3","e":"x"})")), FormatError);
}

TEST(Helpers, PathsOriginsAndHeaders) {
  EXPECT_EQ(parentOfKey("a/b/c"), "a/b");
  EXPECT_EQ(parentOfKey("abc"), "");
  // The first list is percent-decoded before the comparison and may be shorter than the second. A
  // "+" is not taken as a blank.
  EXPECT_TRUE(segmentsStartWith({"a%20b", "c"}, {"a b", "c", "d"}));
  EXPECT_FALSE(segmentsStartWith({"a+b"}, {"a b"}));
  // The host is compared without regard to case, and 443 is the default port of https.
  EXPECT_TRUE(sameOrigin("https://Host.example/x", "https://host.example:443/y"));
  EXPECT_FALSE(sameOrigin("http://host/x", "https://host/x"));
  auto info = objectInfoFromHeaders(
      "k", {{"content-length", "42"}, {"etag", "\"e\""}, {"last-modified", "Tue, 5 Mar 2024 07:08:09 GMT"}});
  EXPECT_EQ(info.size, 42);
  EXPECT_EQ(info.etag, "\"e\"");
  EXPECT_EQ(info.modifiedMs, *parseIso8601("2024-03-05T07:08:09Z"));
  // An unreadable length gives size 0 and no error.
  EXPECT_EQ(objectInfoFromHeaders("k", {{"content-length", "x1"}}).size, 0);
}

TEST(Helpers, Crc32OfKnownText) {
  Crc32 crc;
  crc.update(asBytes("123456789"));
  // The well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc.value(), 0xCBF43926u);
}

TEST(HttpDates, StrictAndRetryAfter) {
  EXPECT_EQ(parseHttpDate("Tue, 5 Mar 2024 07:08:09 GMT"), *parseIso8601("2024-03-05T07:08:09Z"));
  // Month names must have the right case.
  EXPECT_EQ(parseHttpDate("Tue, 5 mar 2024 07:08:09 GMT"), std::nullopt);
  // ISO 8601 is accepted as well; the offset of +01:00 is taken off, so 07:08 becomes 06:08 UTC.
  EXPECT_EQ(parseHttpDate("2024-03-05T07:08:09.5+01:00"), *parseIso8601("2024-03-05T06:08:09.500Z"));
  EXPECT_EQ(parseHttpDate("garbage"), std::nullopt);
  int64_t now = *parseIso8601("2024-03-05T07:08:09Z");
  // A negative wait becomes 0, and so does a date in the past.
  EXPECT_EQ(parseRetryAfter("-5", now), std::chrono::milliseconds(0));
  EXPECT_EQ(parseRetryAfter(" 2 ", now), std::chrono::milliseconds(2000));
  EXPECT_EQ(parseRetryAfter("Mon, 04 Mar 2024 07:08:09 GMT", now), std::chrono::milliseconds(0));
  // The two older HTTP date forms are read too; the waits are the distances from `now`, here 10 s
  // and below 3 s.
  EXPECT_EQ(parseRetryAfter("Tuesday, 05-Mar-24 07:08:19 GMT", now), std::chrono::milliseconds(10'000));
  EXPECT_EQ(parseRetryAfter("Tue Mar  5 07:08:12 2024", now), std::chrono::milliseconds(3000));
  EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
  EXPECT_EQ(parseRetryAfter(std::nullopt, now), std::nullopt);
  EXPECT_EQ(formatHttpDate(now), "Tue, 05 Mar 2024 07:08:09 GMT");
}

TEST(MultipartEtag, DigestOfDigests) {
  Bytes a = toBytes("first part"), b = toBytes("second part");
  // The raw digests of the parts are joined and hashed again, then the number of parts is added.
  std::string expected = md5Hex(concatBytes({md5(a), md5(b)})) + "-2";
  PartEtag p1{1, "\"" + md5Hex(a) + "\""}, p2{2, md5Hex(b)};
  // The parts are passed in reverse, so the function has to order them by number. Quotes around a
  // digest do not matter.
  EXPECT_EQ(multipartEtag({p2, p1}), expected);
  std::string upper = md5Hex(a);
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(multipartEtag({{1, "W/\"" + upper + "\""}, p2}), expected);
  // With one digit cut off this is no MD5 digest, so no ETag can be worked out.
  EXPECT_EQ(multipartEtag({{1, md5Hex(a).substr(1)}}), std::nullopt);
  EXPECT_EQ(multipartEtag({}), std::nullopt);
}

}  // namespace
}  // namespace ombrel::storage
