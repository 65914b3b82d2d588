#include "core_storage/src/dropbox/dropbox_object_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/store_names.h"
#include "core_storage/tests/store_test_values.h"
#include "testing/src/dropbox_stand_in.h"
#include "testing/src/fake_clock.h"
#include "testing/src/store_failure.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::DropboxStandIn;
using ombrel::testing::FakeClock;

// The store comes last because it is built from the server, clock and client, and its callback
// writes to the list of rotated tokens; it is also destroyed first. The callback holds the
// fixture's address, so a fixture must not be moved.
struct DropboxFixture {
  explicit DropboxFixture(int attempts = 4)
      : store(
            DropboxConfig(server.tokens().options().clientId, server.tokens().options().refreshToken),
            [this](const std::string& token) { rotated.push_back(token); },
            DropboxObjectStore::Options{.clock = &clock,
                                        .client = &client,
                                        .apiBase = server.apiBase(),
                                        .contentBase = server.apiBase(),
                                        .tokenEndpoint = server.tokenUrl(),
                                        .attempts = attempts}) {}

  DropboxStandIn server;  // outlives the client
  FakeClock clock;
  HttpClient client{clock};
  // The refresh tokens handed to the store's callback, in order. Its length tells how often the
  // store signed in or renewed.
  std::vector<std::string> rotated;
  DropboxObjectStore store;
};

using Failure = ombrel::testing::StoreFailure;
using ombrel::testing::failureOf;

// The least a refusal needs: the summary alone, used as given.
Json body409(const std::string& summary) {
  return Json{{"error_summary", summary}};
}

// Adds the trailing "/.." that the summary reader cuts off again: "closed" is sent as "closed/.."
// and read back as "closed".
std::string conflictBody(const std::string& summary) {
  return compactJson(Json{{"error_summary", summary + "/.."}, {"error", {{".tag", "x"}}}});
}

// Reads until the stream reports its end with an empty optional, so a stream that fails midway
// throws from here.
Bytes readAll(ByteStream& stream) {
  Bytes all;
  while (auto chunk = stream.next())
    all.insert(all.end(), chunk->begin(), chunk->end());
  return all;
}

// A body stream of `bytes` from `offset` that notes whether it was cancelled.
struct Source {
  Bytes bytes;
  int opened = 0;
  int cancelled = 0;
  // The opener keeps this object's address, so the Source has to outlive the write. Each opening
  // is counted, which lets a test tell how often a write had to start its body again.
  StreamOpener opener() {
    return [this](int64_t offset) {
      ++opened;
      struct Stream final : ByteStream {
        Stream(Source& s, Bytes b) : source(s), inner(std::move(b), 7) {}
        std::optional<Bytes> next() override { return inner.next(); }
        void cancel() override {
          ++source.cancelled;
          inner.cancel();
        }
        // Refers back to the Source, so the cancel count remains after the write has destroyed the
        // stream.
        Source& source;
        BytesStream inner;
      };
      // Copies the bytes from the offset on. An offset equal to the size is valid and gives an
      // empty stream, which happens when a write resumes after its last byte.
      return std::make_unique<Stream>(*this, Bytes(bytes.begin() + offset, bytes.end()));
    };
  }
};

// The argument travels in an HTTP header, so all that is not plain ASCII is escaped.
TEST(DropboxHelpers, ApiArgIsPlainAscii) {
  EXPECT_EQ(dropboxApiArg(Json{{"path", "/é"}}), R"({"path":"/\u00e9"})");
  // U+1F600 lies above the 16-bit range and becomes the surrogate pair d83d, de00. The control
  // character 7F is escaped too, although it is ASCII.
  EXPECT_EQ(dropboxApiArg(Json{{"path", "/\xF0\x9F\x98\x80\x7F"}}), R"({"path":"/\ud83d\ude00\u007f"})");
  // Quotes, backslashes and line breaks must survive the way through the header form and back.
  EXPECT_EQ(*parseJson(dropboxApiArg(Json{{"p", "a\"b\\c\n"}})), (Json{{"p", "a\"b\\c\n"}}));
}

// The summary ends before the first segment that is empty or starts with a dot, so "a//b" gives
// "a" and ".x" gives nothing. A body that is no JSON object, or whose summary is not text, gives
// an empty summary instead of an error.
TEST(DropboxHelpers, ErrorSummaries) {
  struct Case {
    std::string body;
    std::string summary;
  };
  for (const auto& c :
       std::vector<Case>{{R"({"error_summary":"path/not_found/.."})", "path/not_found"},
                         {R"({"error_summary":"path/conflict/file/..."})", "path/conflict/file"},
                         {R"({"error_summary":"a//b"})", "a"},
                         {R"({"error_summary":".x"})", ""},
                         {R"({"error_summary":7})", ""},
                         {"[1]", ""},
                         {"\xff", ""},
                         {"", ""}}) {
    EXPECT_EQ(dropboxErrorSummary(asBytes(c.body)), c.summary) << c.body;
  }
}

// The hash is SHA-256 over the joined SHA-256 digests of blocks of 4,194,304 bytes. One full block
// is therefore hashed twice, one byte more gives two digests to join, and empty content is the
// hash of nothing.
TEST(DropboxHelpers, ContentHashOverFourMegabyteBlocks) {
  EXPECT_EQ(dropboxContentHash({}), sha256Hex({}));
  Bytes block(4'194'304, 'x');
  EXPECT_EQ(dropboxContentHash(block), sha256Hex(sha256(block)));
  Bytes longer = block;
  longer.push_back('y');
  EXPECT_EQ(dropboxContentHash(longer), sha256Hex(concatBytes({sha256(block), sha256(bytesOf("y"))})));
  DropboxContentHasher pieces;
  // The pieces are cut at 1,000,000, so the second one crosses the block boundary at 4,194,304.
  // The hasher must split by its own count, not by the pieces it is given.
  pieces.update(ByteView(longer).first(1'000'000));
  pieces.update(ByteView(longer).subspan(1'000'000));
  EXPECT_EQ(pieces.finish(), dropboxContentHash(longer));
}

TEST(DropboxHelpers, OffsetsUploadIdsAndPartTags) {
  // The offset is found directly in the error or in the object its tag names.
  EXPECT_EQ(dropboxCorrectOffset(*parseJson(R"({"error":{".tag":"incorrect_offset","correct_offset":9}})")),
            9);
  EXPECT_EQ(
      dropboxCorrectOffset(*parseJson(
          R"({"error":{".tag":"lookup_failed","lookup_failed":{".tag":"incorrect_offset","correct_offset":4}}})")),
      4);
  EXPECT_EQ(dropboxCorrectOffset(*parseJson(R"({"error":{".tag":"closed"}})")), std::nullopt);
  // Here the offset lies three tags deep, further than the search goes, so it counts as absent.
  EXPECT_EQ(dropboxCorrectOffset(*parseJson(
                R"({"error":{".tag":"a","a":{".tag":"b","b":{".tag":"c","c":{"correct_offset":1}}}}})")),
            std::nullopt);
  // An upload id is "c", the part size, a dot and the session id. Only the first dot separates, so
  // the session id may hold dots itself.
  EXPECT_EQ(parseDropboxUploadId("c8388608.abc.d"), (std::pair<int64_t, std::string>{8'388'608, "abc.d"}));
  // A wrong first letter, a size of zero, no digits, no dot, a letter among the digits and a
  // number too large for 64 bits all end as an unknown upload, with no request needed.
  for (auto bad : {"x8388608.abc", "c0.abc", "c.abc", "c12", "c1a.x", "c99999999999999999999.x"}) {
    auto e = failureOf([&] { parseDropboxUploadId(bad); });
    EXPECT_EQ(e.toString(), "StoreException(no such upload, status 404, NoSuchUpload)") << bad;
  }
  // A part's tag carries its number and size: "dbx-2-100" is part 2 with 100 bytes. The quotes are
  // optional, but the number must match the part it is given for, so part 3 cannot use the tag of
  // part 2.
  EXPECT_EQ(dropboxPartSize({2, "\"dbx-2-100\""}), 100);
  EXPECT_EQ(dropboxPartSize({2, "dbx-2-100"}), 100);
  EXPECT_EQ(dropboxPartSize({3, "\"dbx-2-100\""}), std::nullopt);
  EXPECT_EQ(dropboxPartSize({2, "\"dbx-2-1x\""}), std::nullopt);
  EXPECT_TRUE(
      isDropboxExpiredToken(401, asBytes(std::string(R"({"error":{".tag":"expired_access_token"}})"))));
  // The words are found even where the body is not valid JSON, so a damaged answer can still lead
  // to a renewal. Another reason for a 401, such as a missing scope, does not count as expiry.
  EXPECT_TRUE(isDropboxExpiredToken(401, asBytes(std::string("\xff invalid_access_token"))));
  EXPECT_FALSE(isDropboxExpiredToken(401, asBytes(std::string(R"({"error":{".tag":"missing_scope"}})"))));
}

// The same answer can mean different things. "path/not_found" is a missing object only when a key
// was asked for, and "path/conflict/file" is a failed precondition only for a conditional write.
// Without a summary, the code is made from the status, as in Http409.
TEST(DropboxHelpers, ErrorMapping) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> key;
    bool conditional;
    std::string text;
  };
  auto s = [](const std::string& summary) { return compactJson(body409(summary)); };
  for (const auto& c : std::vector<Case>{
           {401, R"({"error":{".tag":"missing_scope"}})", "k", false,
            "StoreAuthFailure(Dropbox refused the sign-in, status 401, missing_scope)"},
           {401, "", "k", false, "StoreAuthFailure(Dropbox refused the sign-in, status 401, Http401)"},
           {403, s("no_permission/.."), "k", false,
            "StoreAuthFailure(Dropbox refused access, status 403, no_permission)"},
           {429, "", "k", false, "StoreUnavailable(Dropbox asked to try again, status 429, Http429)"},
           {503, "", std::nullopt, false,
            "StoreUnavailable(Dropbox asked to try again, status 503, Http503)"},
           {400, "bad", "k", false, "StoreException(request failed, status 400, Http400)"},
           {409, s("path/insufficient_space/.."), "k", false,
            "StoreFull(not enough space, status 409, path/insufficient_space)"},
           {409, s("lookup_failed/not_found/.."), "k", false,
            "StoreException(no such upload, status 409, NoSuchUpload)"},
           {409, s("not_found/.."), "k", false, "StoreException(no such upload, status 409, NoSuchUpload)"},
           {409, s("path/not_found/.."), "k", false,
            "ObjectNotFound(object not found, status 404, NoSuchKey)"},
           {409, s("path/not_found/.."), std::nullopt, false,
            "StoreException(request failed, status 409, path/not_found)"},
           {409, s("path/conflict/file/.."), "k", true,
            "PreconditionFailed(precondition failed, status 412, PreconditionFailed)"},
           {409, s("path/conflict/file/.."), "k", false,
            "StoreException(request failed, status 409, path/conflict/file)"},
           {409, s("path/malformed_path/.."), "k", false,
            "StoreException(Dropbox refused the name, status 409, InvalidKey)"},
           {409, s("too_many_write_operations/.."), "k", false,
            "StoreUnavailable(Dropbox asked to try again, status 409, too_many_write_operations)"},
           {409, "", "k", false, "StoreException(request failed, status 409, Http409)"},
       }) {
    EXPECT_EQ(DropboxObjectStore::errorFor(c.status, asBytes(c.body), c.key, c.conditional)->toString(),
              c.text)
        << c.status << " " << c.body;
  }
}

TEST(DropboxHelpers, MetadataToObjectInfo) {
  // A fractional size is cut, 12.9 to 12, the revision becomes the etag, and the time is in
  // milliseconds since 1970.
  auto info = DropboxObjectStore::infoOf(
      "k", *parseJson(R"({"size":12.9,"rev":"0151","server_modified":"2024-03-05T07:08:09Z"})"));
  EXPECT_EQ(info, (ObjectInfo{"k", 12, "0151", 1'709'622'489'000}));
  // A missing size reads as 0, while a time that cannot be parsed or a revision that is not text
  // leaves its field empty.
  EXPECT_EQ(DropboxObjectStore::infoOf("k", *parseJson(R"({"server_modified":"soon","rev":5})")),
            (ObjectInfo{"k", 0, std::nullopt, std::nullopt}));
  // The size is limited before it becomes an integer, since converting a double outside the range
  // of int64_t is undefined.
  EXPECT_EQ(DropboxObjectStore::infoOf("k", *parseJson(R"({"size":1e300})")).size,
            int64_t{4'600'000'000'000'000'000});
}

TEST(DropboxConfig, JsonTextFormAndRecords) {
  DropboxConfig config("app", "secret-refresh", "dbid:1");
  EXPECT_EQ(compactJson(config.toJson()),
            R"({"clientId":"app","refreshToken":"secret-refresh","accountId":"dbid:1"})");
  EXPECT_EQ(DropboxConfig::fromJson(config.toJson()), config);
  // The text form shows that a refresh token exists but never its value; the JSON form keeps it,
  // because the configuration is restored from there.
  EXPECT_EQ(config.toString(), "DropboxConfig(app: app, account: dbid:1, refreshToken: <redacted>)");
  DropboxConfig bare("app", "r");
  EXPECT_EQ(compactJson(bare.toJson()), R"({"clientId":"app","refreshToken":"r"})");
  EXPECT_EQ(bare.toString(), "DropboxConfig(app: app, account: -, refreshToken: <redacted>)");
  // An account id may be left out, as the bare configuration shows, but a null one is refused, as
  // is a missing or non-text required field.
  for (auto bad : {R"({"refreshToken":"r"})", R"({"clientId":"a","refreshToken":1})",
                   R"({"clientId":"a","refreshToken":"r","accountId":null})", "[]"}) {
    EXPECT_THROW(DropboxConfig::fromJson(*parseJson(bad)), FormatError) << bad;
  }
}

TEST(DropboxObjectStore, WritesReadsAndHeads) {
  DropboxFixture f;
  const std::string key = "files/a b/é.bin";
  // The key has a space and an accented letter, so the expected path is taken from the same name
  // mapping the store uses.
  const std::string path = "/" + StoreNames::pathOfKey(key);
  auto info = f.store.put(key, bytesOf("hello world"));
  EXPECT_EQ(info.size, 11);
  auto file = f.server.file(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(info.etag, file->rev);
  auto arg = f.server.arguments("files/upload").at(0);
  // An unconditional write overwrites and sends the content hash along, so that a body that does
  // not match it can be refused.
  EXPECT_EQ(compactJson(arg), R"({"path":")" + path +
                                  R"(","mode":"overwrite","autorename":false,"mute":true,)"
                                  R"("strict_conflict":false,"content_hash":")" +
                                  dropboxContentHash(bytesOf("hello world")) + "\"}");
  // Both ends of the range are included: bytes 2 to 4 of "hello world" are "llo". The size in the
  // info is that of the range, 3, not the 11 of the whole file.
  auto data = f.store.getObject(key, 2, 4);
  EXPECT_EQ(data.bytes, bytesOf("llo"));
  EXPECT_EQ(data.info.size, 3);
  EXPECT_EQ(data.info.etag, file->rev);
  EXPECT_EQ(f.store.head(key)->etag, file->rev);
  EXPECT_EQ(f.store.head("files"), std::nullopt);  // a folder
  EXPECT_EQ(f.store.head("files/missing"), std::nullopt);
  EXPECT_THROW(f.store.get("files/missing"), ObjectNotFound);
  // One sign-in served all the requests above; the access token is kept between them.
  EXPECT_EQ(f.rotated, (std::vector<std::string>{"refresh-1"}));
}

// A server may answer a ranged read with the whole file. The store must then cut the range itself,
// or the caller would get bytes from the wrong place.
TEST(DropboxObjectStore, RangesCutLocallyWhenTheServerIgnoresThem) {
  DropboxFixture f;
  f.store.put("r", bytesOf("0123456789abcdefghijklmnop"));
  f.server.ignoreNextRange();
  // The digits take positions 0 to 9, so "a" is at 10 and "j" at 19.
  EXPECT_EQ(f.store.get("r", 10, 19), bytesOf("abcdefghij"));
  f.server.ignoreNextRange();
  auto stream = f.store.openRead("r", 20);
  EXPECT_EQ(readAll(*stream), bytesOf("klmnop"));
  f.server.ignoreNextRange();
  // The file has 26 bytes. A start at 40 is reported as 416 even when the server sent the whole
  // file with a success status.
  EXPECT_EQ(failureOf([&] { f.store.get("r", 40); }).toString(),
            "StoreException(range not satisfiable, status 416)");
  EXPECT_EQ(failureOf([&] { f.store.openRead("r", 40); }).status(), 416);
  auto whole = f.store.openRead("r");
  EXPECT_EQ(readAll(*whole).size(), 26u);
}

TEST(DropboxObjectStore, KeysAreCheckedBeforeAnyRequest) {
  DropboxFixture f;
  // One segment of 256 characters is too long. The empty list of routes below proves that not even
  // a sign-in or a lookup was sent to the API.
  std::string longSegment(256, 'a');
  auto e = failureOf([&] { f.store.put("files/" + longSegment, bytesOf("x")); });
  EXPECT_EQ(e.message(), "object key segment too long for this store");
  EXPECT_EQ(e.code(), "InvalidKey");
  EXPECT_TRUE(f.server.routes().empty());
  EXPECT_EQ(failureOf([&] { f.store.put("links/x", bytesOf("x"), {.publicRead = true}); }).toString(),
            "StoreException(Dropbox has no public objects, NotImplemented)");
  // The prefix is checked first: under "files/" a public object is refused for its place, under
  // "links/" because Dropbox has none.
  EXPECT_EQ(failureOf([&] { f.store.put("files/x", bytesOf("x"), {.publicRead = true}); }).code(),
            "NotPublicPrefix");
  // One byte over the limit for a single request, where the store cannot keep an ifMatch
  // condition. It refuses the write rather than dropping the condition.
  Bytes huge(DropboxObjectStore::kSingleUploadLimit + 1);
  EXPECT_THROW(f.store.put("k", huge, {.ifMatch = "rev"}), UnsupportedCondition);
  EXPECT_TRUE(f.server.routes().empty());
}

TEST(DropboxObjectStore, ConditionalWrites) {
  DropboxFixture f;
  auto first = f.store.put("keys/bundle", bytesOf("v1"), {.ifNoneMatch = true});
  // "add" makes Dropbox refuse an existing file, so the condition is decided by the server and not
  // by a lookup beforehand.
  EXPECT_EQ(f.server.arguments("files/upload").back()["mode"], "add");
  EXPECT_EQ(failureOf([&] { f.store.put("keys/bundle", bytesOf("v2"), {.ifNoneMatch = true}); }).status(),
            412);
  // The etag is given in quotes, and the revision sent has none, so both forms of an etag work.
  f.store.put("keys/bundle", bytesOf("v2"), {.ifMatch = "\"" + *first.etag + "\""});
  EXPECT_EQ(f.server.arguments("files/upload").back()["mode"],
            (Json{{".tag", "update"}, {"update", *first.etag}}));
  // The first revision was replaced by v2. A stale revision and a file that does not exist end in
  // the same exception, and the last check shows that v2 was left as it was.
  EXPECT_THROW(f.store.put("keys/bundle", bytesOf("v3"), {.ifMatch = first.etag}), PreconditionFailed);
  EXPECT_THROW(f.store.put("keys/none", bytesOf("v3"), {.ifMatch = first.etag}), PreconditionFailed);
  EXPECT_EQ(f.store.get("keys/bundle"), bytesOf("v2"));
}

TEST(DropboxObjectStore, ARepeatedUploadSucceedsOnlyWithTheSameContent) {
  DropboxFixture f;
  // The first answer is lost after the file was stored; the repeat meets the stored file.
  f.server.loseNextAnswer("files/upload");
  // The repeat is refused because the file now exists, but its content is the one being written,
  // so the write counts as done.
  auto info = f.store.put("k", bytesOf("mine"), {.ifNoneMatch = true});
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(f.server.requestCount("files/upload"), 2);
  // Someone else's file of the same size is not taken for ours.
  f.server.putFile("/other", bytesOf("them"));
  // The first request fails without storing anything, so the file the repeat meets is the foreign
  // one. "them" and "mine" are both four bytes long; only the content tells them apart.
  f.server.failNext("files/upload", {503, "", std::nullopt});
  EXPECT_THROW(f.store.put("other", bytesOf("mine"), {.ifNoneMatch = true}), PreconditionFailed);
  EXPECT_EQ(f.server.file("/other")->bytes, bytesOf("them"));
}

TEST(DropboxObjectStore, BusyAnswersAreRetriedAfterRetryAfter) {
  DropboxFixture f;
  f.server.failNext("files/get_metadata", {429, conflictBody("too_many_requests"), "3"});
  EXPECT_EQ(f.store.head("k"), std::nullopt);
  // The server asked for 3 seconds, so the wait is at least 3000 ms. It passes on the fake clock
  // only.
  EXPECT_GE(f.clock.sleeps().back().count(), 3000);
  // Four failures use up the fixture's four attempts, and the last answer reaches the caller.
  f.server.failNext("files/get_metadata", {503, "", std::nullopt}, 4);
  EXPECT_EQ(failureOf([&] { f.store.head("k"); }).toString(),
            "StoreUnavailable(Dropbox asked to try again, status 503, Http503)");
}

TEST(DropboxObjectStore, ExpiredTokensAreRenewedOnceOtherRefusalsFailAtOnce) {
  DropboxFixture f;
  f.store.put("k", bytesOf("x"));
  // The store still holds its old access token and learns from a 401 that it has expired. It
  // renews and repeats the read, which makes two token requests in all: the first sign-in and this
  // renewal.
  f.server.tokens().revokeAccessTokens();
  EXPECT_EQ(f.store.get("k"), bytesOf("x"));
  EXPECT_EQ(f.server.tokens().requestCount(), 2);
  EXPECT_EQ(f.rotated, (std::vector<std::string>{"refresh-1", "refresh-2"}));
  f.server.tokens().revokeAccessTokens();
  // A missing scope is not cured by a new token, so the count of token requests has to stay at
  // two.
  f.server.setUnauthorizedTag("missing_scope");
  auto e = failureOf([&] { f.store.get("k"); });
  EXPECT_EQ(e.toString(), "StoreAuthFailure(Dropbox refused the sign-in, status 401, missing_scope)");
  EXPECT_EQ(f.server.tokens().requestCount(), 2);
  // A refused refresh reaches the caller as it is, without any token in its text.
  f.server.setUnauthorizedTag("expired_access_token");
  // The access token is still revoked, so the next read tries to renew and meets this refusal.
  f.server.tokens().answerNext(400, R"({"error":"invalid_grant"})");
  auto refused = failureOf([&] { f.store.get("k"); });
  EXPECT_EQ(refused.toString(), "OAuthRefused(the provider refused the sign-in, status 400, invalid_grant)");
  EXPECT_EQ(refused.toString().find("refresh-"), std::string::npos);
}

TEST(DropboxObjectStore, CopiesReplaceAnExistingTargetOnce) {
  DropboxFixture f;
  f.store.put("src", bytesOf("payload"));
  f.store.put("dst", bytesOf("old"));
  // The first copy request meets the old "dst", the store deletes it and copies again: two copy
  // requests and one delete.
  auto copied = f.store.copy("src", "dst", 7);
  EXPECT_EQ(copied.size, 7);
  EXPECT_EQ(f.store.get("dst"), bytesOf("payload"));
  EXPECT_EQ(f.server.requestCount("files/delete_v2"), 1);
  EXPECT_EQ(f.server.requestCount("files/copy_v2"), 2);
  EXPECT_THROW(f.store.copy("none", "x", 1), ObjectNotFound);
  // With both copy requests refused, the second conflict goes to the caller; the store does not
  // delete and try a third time.
  f.server.failNext("files/copy_v2", {409, conflictBody("to/conflict/file"), std::nullopt}, 2);
  EXPECT_EQ(failureOf([&] { f.store.copy("src", "dst", 7); }).toString(),
            "StoreException(request failed, status 409, to/conflict/file)");
  EXPECT_EQ(failureOf([&] { f.store.copy("src", "links/x", 7, true); }).code(), "NotImplemented");
}

TEST(DropboxObjectStore, DeletesOneAndMany) {
  DropboxFixture f;
  // Deleting an object that does not exist is a success, so a delete can be repeated.
  f.store.deleteObject("missing");
  std::vector<std::string> keys;
  // The 2,500 keys go out in batches of 1000, 1000 and 500. Only "k/7" exists; the missing ones
  // must not fail their batches.
  for (int i = 0; i < 2'500; ++i)
    keys.push_back("k/" + std::to_string(i));
  f.server.putFile("/k/7", bytesOf("x"));
  f.store.deleteMany(keys);
  EXPECT_EQ(f.server.requestCount("files/delete_batch"), 3);
  auto batches = f.server.arguments("files/delete_batch");
  EXPECT_EQ(batches[0]["entries"].size(), 1000u);
  EXPECT_EQ(batches[2]["entries"].size(), 500u);
  EXPECT_EQ(f.server.file("/k/7"), std::nullopt);
  // An empty list sends nothing, so the count stays at three.
  f.store.deleteMany({});
  EXPECT_EQ(f.server.requestCount("files/delete_batch"), 3);
}

TEST(DropboxObjectStore, DeleteJobsAreCheckedWithGrowingWaitsUntilTwoMinutes) {
  DropboxFixture f;
  // The store waits before each check. Two checks find the job running and the third finds it
  // done, which gives three waits, doubling from 500 ms.
  f.server.delayDeleteJobs(2);
  f.store.deleteMany({"a"});
  auto sleeps = f.clock.sleeps();
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0].count(), 500);
  EXPECT_EQ(sleeps[1].count(), 1000);
  EXPECT_EQ(sleeps[2].count(), 2000);
  // A job that does not end in time. The waits double up to 5000 ms: the first four add up to 7500
  // ms, and 23 more of 5000 make 122,500, the first sum past two minutes.
  f.server.delayDeleteJobs(1000);
  auto e = failureOf([&] { f.store.deleteMany({"a"}); });
  EXPECT_EQ(e.toString(), "StoreUnavailable(delete job still running, in_progress)");
  std::vector<int64_t> waits;
  // The first three waits belong to the job before.
  for (size_t i = 3; i < f.clock.sleeps().size(); ++i)
    waits.push_back(f.clock.sleeps()[i].count());
  ASSERT_GE(waits.size(), 6u);
  EXPECT_EQ((std::vector<int64_t>(waits.begin(), waits.begin() + 6)),
            (std::vector<int64_t>{500, 1000, 2000, 4000, 5000, 5000}));
  int64_t total = 0;
  for (auto w : waits)
    total += w;
  EXPECT_GE(total, 120'000);
  EXPECT_LT(total, 125'000);
}

// Contention alone is reported as unavailable, which tells the caller that a repeat may help. Once
// another kind of failure is among the entries, the whole batch is a plain failure, with the code
// of the first failed entry.
TEST(DropboxObjectStore, DeleteBatchAnswers) {
  DropboxFixture f;
  struct Case {
    std::string check;
    std::string text;
  };
  std::string failure = R"({".tag":"failure","failure":{".tag":"too_many_write_operations"}})";
  std::string other =
      R"({".tag":"failure","failure":{".tag":"path_write","path_write":{".tag":"disallowed"}}})";
  for (const auto& c : std::vector<Case>{
           {R"({".tag":"complete","entries":[)" + failure + "," + failure + "]}",
            "StoreUnavailable(2 of 2 deletes met contention, too_many_write_operations)"},
           {R"({".tag":"complete","entries":[)" + failure + "," + other + "]}",
            "StoreException(2 of 2 deletes failed, too_many_write_operations)"},
           {R"({".tag":"complete","entries":[)" + other + "]}",
            "StoreException(1 of 2 deletes failed, failure)"},
           {R"({".tag":"complete"})", "StoreException(delete batch answered nothing usable)"},
           {R"({".tag":"failed"})", "StoreException(delete batch failed, delete_batch_failed)"},
           {R"({".tag":"other"})", "StoreException(delete batch answered nothing usable)"},
           {"null", "StoreException(delete batch answered nothing usable)"},
       }) {
    // Replaces the answer to the job's check; the batch itself is accepted as usual. The total in
    // the message is the number of keys asked for, so one failed entry for two keys reads "1 of
    // 2".
    f.server.failNext("files/delete_batch/check", {200, c.check, std::nullopt});
    EXPECT_EQ(failureOf([&] { f.store.deleteMany({"a", "b"}); }).toString(), c.text) << c.check;
  }
  // A job without an id could never be checked, so this fails at once instead of being taken as
  // done.
  f.server.failNext("files/delete_batch", {200, R"({".tag":"async_job_id"})", std::nullopt});
  EXPECT_EQ(failureOf([&] { f.store.deleteMany({"a"}); }).toString(),
            "StoreException(delete job without an id)");
}

TEST(DropboxObjectStore, ListsAFolderOnceAndPagesFromTheStash) {
  DropboxFixture f;
  for (auto key : {"files/ab1", "files/ab2", "files/b/c", "files/ac", "other/x"})
    f.store.put(key, bytesOf("x"));
  // With two entries to an answer, the store has to follow the cursor to the end before it can
  // serve the first page.
  f.server.setListLimit(2);  // several continue requests
  auto first = f.store.list("files/ab", {.maxKeys = 1});
  EXPECT_EQ(first.objects.at(0).key, "files/ab1");
  EXPECT_TRUE(first.truncated);
  // Dropbox lists folders, not prefixes: for "files/ab" the store lists "/files" and filters by
  // "ab" itself.
  EXPECT_EQ(f.server.arguments("files/list_folder").at(0)["path"], "/files");
  int requests =
      f.server.requestCount("files/list_folder") + f.server.requestCount("files/list_folder/continue");
  // The second page continues after the last key of the first and comes from what was already
  // listed, so the number of requests does not change.
  auto second = f.store.list("files/ab", {.startAfter = first.nextStartAfter, .maxKeys = 1});
  EXPECT_EQ(second.objects.at(0).key, "files/ab2");
  EXPECT_EQ(f.server.requestCount("files/list_folder") + f.server.requestCount("files/list_folder/continue"),
            requests);
  auto all = f.store.list("", {.delimiter = "/"});
  EXPECT_TRUE(all.objects.empty());
  EXPECT_EQ(all.commonPrefixes, (std::vector<std::string>{"files/", "other/"}));
  // The root folder is asked for as an empty path, not as "/".
  EXPECT_EQ(f.server.arguments("files/list_folder").back()["path"], "");
  EXPECT_TRUE(f.store.list("none/").objects.empty());
  // More entries are announced but no cursor is given. The listing must fail, since a short one
  // would look complete and hide objects.
  f.server.failNext("files/list_folder", {200, R"({"entries":[],"has_more":true})", std::nullopt});
  EXPECT_EQ(failureOf([&] { f.store.list("x/"); }).message(), "listing truncated without a cursor");
  f.server.failNext("files/list_folder", {200, R"({"items":[]})", std::nullopt});
  EXPECT_EQ(failureOf([&] { f.store.list("y/"); }).message(), "listing was not a listing");
}

TEST(DropboxObjectStore, SpaceOfIndividualAndTeamAccounts) {
  DropboxFixture f;
  // More is used than allocated, 10 of 4, so the free space is 0 and not negative.
  f.server.setSpace(*parseJson(R"({"used":10,"allocation":{".tag":"individual","allocated":4}})"));
  EXPECT_EQ(f.store.space()->free, 0);
  // Two limits apply: the team has 1000 - 500 = 500 left, the member 100 - 10 = 90. The smaller
  // one is what can still be written.
  f.server.setSpace(*parseJson(
      R"({"used":10,"allocation":{".tag":"team","allocated":1000,"used":500,"user_within_team_space_allocated":100}})"));
  auto team = *f.store.space();
  EXPECT_EQ(team.used, 10);
  EXPECT_EQ(team.free, 90);
  f.server.setSpace(*parseJson(R"({"allocation":{".tag":"individual","allocated":4}})"));
  // Without the used amount the free space is unknown, which must not be confused with zero.
  EXPECT_EQ(f.store.space()->free, std::nullopt);
  f.server.setSpace(*parseJson("[1]"));
  EXPECT_EQ(f.store.space(), std::nullopt);
  // This call takes no arguments and sends a JSON null in their place.
  EXPECT_EQ(f.server.arguments("users/get_space_usage").at(0), Json(nullptr));
}

TEST(DropboxObjectStore, StreamedWritesCheckTheirLength) {
  DropboxFixture f;
  Source shorter{bytesOf("12345")};
  // Five bytes for a declared six. The stream is cancelled once and no file appears, and the same
  // holds for the stream of seven bytes below.
  EXPECT_EQ(failureOf([&] { f.store.putStream("s", 6, shorter.opener()); }).toString(),
            "StoreException(stream ended early, SizeMismatch)");
  EXPECT_EQ(shorter.cancelled, 1);
  Source longer{bytesOf("1234567")};
  EXPECT_EQ(failureOf([&] { f.store.putStream("s", 6, longer.opener()); }).toString(),
            "StoreException(stream ran long, SizeMismatch)");
  EXPECT_EQ(longer.cancelled, 1);
  EXPECT_EQ(f.server.file("/s"), std::nullopt);
  Source exact{bytesOf("123456")};
  auto info = f.store.putStream("s", 6, exact.opener(), {.ifNoneMatch = true});
  EXPECT_EQ(info.size, 6);
  EXPECT_EQ(f.server.file("/s")->bytes, bytesOf("123456"));
  // The condition is sent with the commit at the end of the session, the step that creates the
  // file.
  EXPECT_EQ(f.server.arguments("files/upload_session/finish").back()["commit"]["mode"], "add");
  EXPECT_EQ(failureOf([&] {
              f.store.putStream("s", DropboxObjectStore::kMaxObjectSize + 1, exact.opener());
            }).toString(),
            "StoreException(object too large for Dropbox, EntityTooLarge)");
  AbortSignal abort;
  // The signal is already set before the write begins, so the write must stop without waiting for
  // a new signal.
  abort.abort();
  EXPECT_THROW(f.store.putStream("t", 6, exact.opener(), {.abort = &abort}), WriteAborted);
}

TEST(DropboxObjectStore, StreamedWritesResumeWhereDropboxSays) {
  DropboxFixture f;
  // The append landed but its answer was lost: the repeat hears the offset Dropbox holds.
  f.server.loseNextAnswer("files/upload_session/append_v2");
  Source source{bytesOf("streamed body")};
  auto info = f.store.putStream("s", 13, source.opener());
  EXPECT_EQ(info.size, 13);
  // Opened at 0, then again at 13 after the repeated append was told that all 13 bytes had
  // arrived.
  EXPECT_EQ(source.opened, 2);
  EXPECT_EQ(f.server.file("/s")->bytes, bytesOf("streamed body"));

  // After three reopenings the next failed append fails the write.
  std::string wrong =
      R"({"error_summary":"incorrect_offset/..","error":{".tag":"incorrect_offset","correct_offset":0}})";
  // Each refusal names offset 0 as the right one, so the write reopens its source there. The first
  // opening and three reopenings make four; the fourth refusal ends it.
  f.server.failNext("files/upload_session/append_v2", {409, wrong, std::nullopt}, 4);
  Source again{bytesOf("streamed body")};
  EXPECT_EQ(failureOf([&] { f.store.putStream("t", 13, again.opener()); }).toString(),
            "StoreException(request failed, status 409, incorrect_offset)");
  EXPECT_EQ(again.opened, 4);
}

TEST(DropboxObjectStore, AnAppendLostOnTheNetworkIsSentAgainFromItsOffset) {
  DropboxFixture f(1);  // no repeats of single requests: the write itself must recover
  // In the test before, the request was repeated below the write. With one attempt the loss
  // reaches the write, which has to open its source again to resend the bytes.
  f.server.loseNextAnswer("files/upload_session/append_v2");
  Source source{bytesOf("streamed body")};
  EXPECT_EQ(f.store.putStream("s", 13, source.opener()).size, 13);
  // Reopened at 0 for the lost append, then at 13 where Dropbox said it stood.
  EXPECT_EQ(source.opened, 3);
  EXPECT_EQ(f.server.file("/s")->bytes, bytesOf("streamed body"));
}

TEST(DropboxObjectStore, ARepeatedCommitIsCheckedByContent) {
  DropboxFixture f;
  // The file was committed before the answer was lost, so the repeated commit meets the store's
  // own file and is accepted for its matching content.
  f.server.loseNextAnswer("files/upload_session/finish");
  Source source{bytesOf("committed once")};
  EXPECT_EQ(f.store.putStream("s", 14, source.opener()).size, 14);
  EXPECT_EQ(f.server.requestCount("files/upload_session/finish"), 2);
  // A multipart commit cannot tell its content, so a repeated one is not taken as success.
  std::string id = f.store.createMultipartUpload("m");
  auto part = f.store.uploadPart("m", id, 1, bytesOf("tail"));
  f.server.loseNextAnswer("files/upload_session/finish");
  EXPECT_THROW(f.store.completeMultipartUpload("m", id, {part}), StoreException);
  // The file is there although the call threw: a failed completion does not prove that nothing was
  // written.
  EXPECT_EQ(f.server.file("/m")->bytes, bytesOf("tail"));
}

TEST(DropboxObjectStore, MultipartUploadsPlacePartsByNumber) {
  DropboxFixture f;
  std::string id = f.store.createMultipartUpload("big");
  EXPECT_TRUE(id.starts_with("c8388608."));
  EXPECT_EQ(f.server.arguments("files/upload_session/start").back()["session_type"], "concurrent");
  Bytes full(DropboxObjectStore::kPartSize, 'a');
  // Part n starts at (n - 1) times 8,388,608, so part 3 goes to 16,777,216 even though nothing
  // lies before it yet. The number alone fixes the place, whatever the order of sending.
  auto p3 = f.store.uploadPart("big", id, 3, bytesOf("end"));
  auto p1 = f.store.uploadPart("big", id, 1, full);
  auto p2 = f.store.uploadPart("big", id, 2, full);
  EXPECT_EQ(p3.etag, "\"dbx-3-3\"");
  // The short last part went first: it may not close the session, or the other parts would be refused.
  auto appends = f.server.arguments("files/upload_session/append_v2");
  EXPECT_EQ(appends[0]["cursor"]["offset"], 16'777'216);
  EXPECT_EQ(appends[0]["close"], false);
  EXPECT_EQ(appends[1]["close"], false);
  // Part 2 is missing from the list and would leave a gap in the file, so the completion is
  // refused.
  EXPECT_EQ(failureOf([&] {
              f.store.completeMultipartUpload("big", id, {p1, p3});
            }).toString(),
            "StoreException(invalid part, status 400, InvalidPart)");
  // The parts may be listed in any order, as long as their numbers leave no gap.
  auto info = f.store.completeMultipartUpload("big", id, {p3, p1, p2});
  EXPECT_EQ(info.size, 2 * DropboxObjectStore::kPartSize + 3);
  // Three parts and one closing append. The refused completion before sent none, so the session
  // was still open for this one.
  EXPECT_EQ(f.server.requestCount("files/upload_session/append_v2"), 4);
  auto closed = f.server.arguments("files/upload_session/append_v2").back();
  // The closing append stands at the total size, 16,777,219, behind the last byte.
  EXPECT_EQ(closed["cursor"]["offset"], 2 * DropboxObjectStore::kPartSize + 3);
  EXPECT_EQ(closed["close"], true);
  EXPECT_EQ(failureOf([&] { f.store.uploadPart("big", id, 0, full); }).toString(),
            "StoreException(part does not fit this store's part size, status 400, InvalidPart)");
  EXPECT_EQ(failureOf([&] { f.store.uploadPart("big", "x1.s", 1, full); }).code(), "NoSuchUpload");
  // The id is well formed, so only Dropbox can tell that the session is unknown; hence the 409
  // where a malformed id is refused without asking.
  EXPECT_EQ(failureOf([&] { f.store.uploadPart("big", "c8388608.gone", 1, full); }).toString(),
            "StoreException(no such upload, status 409, NoSuchUpload)");

  std::string empty = f.store.createMultipartUpload("empty");
  // An upload without parts becomes an empty file, but its session still has to be closed, here at
  // offset 0.
  EXPECT_EQ(f.store.completeMultipartUpload("empty", empty, {}).size, 0);
  auto closing = f.server.arguments("files/upload_session/append_v2").back();
  EXPECT_EQ(closing["cursor"]["offset"], 0);
  EXPECT_EQ(closing["close"], true);
  f.store.abortMultipartUpload("empty", empty);
}

TEST(DropboxObjectStore, PartsMayBeSentInParallel) {
  DropboxFixture f;
  std::string id = f.store.createMultipartUpload("parallel");
  std::vector<Bytes> bodies{Bytes(DropboxObjectStore::kPartSize, 'a'),
                            Bytes(DropboxObjectStore::kPartSize, 'b'), bytesOf("c")};
  // Sized in advance: each thread writes its own element and the vector does not grow, so no lock
  // is needed. The index is captured by value because the loop goes on while the threads run.
  std::vector<PartEtag> parts(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] { parts[i] = f.store.uploadPart("parallel", id, i + 1, bodies[i]); });
  // All parts must have landed and their tags must be stored before the completion reads them.
  for (auto& t : threads)
    t.join();
  f.store.completeMultipartUpload("parallel", id, parts);
  EXPECT_EQ(f.server.file("/parallel")->bytes, concatBytes({bodies[0], bodies[1], bodies[2]}));
  // The uploads share the access token fetched when the session was created; running side by side,
  // they do not sign in again.
  EXPECT_EQ(f.server.tokens().requestCount(), 1);
}

TEST(DropboxObjectStore, ARepeatedPartAppendThatLandedCounts) {
  DropboxFixture f;
  std::string id = f.store.createMultipartUpload("m");
  f.server.loseNextAnswer("files/upload_session/append_v2");
  auto part = f.store.uploadPart("m", id, 1, bytesOf("short"));
  // The second request is the repeat, which finds the part already in place and takes it as sent.
  EXPECT_EQ(f.server.requestCount("files/upload_session/append_v2"), 2);
  EXPECT_EQ(f.store.completeMultipartUpload("m", id, {part}).size, 5);
  // The closing append landed but its answer was lost: the repeat finds the session closed and goes on.
  std::string other = f.store.createMultipartUpload("n");
  auto only = f.store.uploadPart("n", other, 1, bytesOf("short"));
  // Armed after the part was uploaded, so the append it hits is the closing one.
  f.server.loseNextAnswer("files/upload_session/append_v2");
  EXPECT_EQ(f.store.completeMultipartUpload("n", other, {only}).size, 5);
  // A part Dropbox refuses.
  std::string third = f.store.createMultipartUpload("o");
  // The same "closed" answer, but to a first attempt: no earlier request can have landed, so it is
  // a refusal and not a success.
  f.server.failNext("files/upload_session/append_v2", {409, conflictBody("closed"), std::nullopt});
  EXPECT_EQ(failureOf([&] { f.store.uploadPart("o", third, 1, bytesOf("more")); }).toString(),
            "StoreException(Dropbox refused the part, status 409, InvalidPart)");
}

// Requests sent straight to the stand-in, to hold it to what Dropbox documents. Its token renewal rotates the
// refresh token, so a fixture's store may send nothing after this is made.
struct RawDropbox {
  explicit RawDropbox(DropboxFixture& f) : f(f) {
    // Needs the refresh token currently valid, because the store's own sign-in may already have
    // replaced the one in the options.
    auto tokens = requestOAuthTokens(f.server.tokenUrl(),
                                     {{"grant_type", "refresh_token"},
                                      {"client_id", f.server.tokens().options().clientId},
                                      {"refresh_token", f.server.tokens().currentRefreshToken()}},
                                     &f.client);
    bearer = "Bearer " + tokens.accessToken;
  }
  // The status and the error summary of a content-host call.
  std::pair<int, std::string> call(const std::string& route, const Json& argument, ByteView body = {}) {
    HttpRequest request;
    request.method = "POST";
    request.url = f.server.apiBase() + route;
    request.headers = {{"authorization", bearer},
                       {"content-type", "application/octet-stream"},
                       {"dropbox-api-arg", compactJson(argument)}};
    request.body = body;
    auto response = f.client.send(request);
    return {response.status, dropboxErrorSummary(response.body)};
  }
  DropboxFixture& f;
  std::string bearer;
};

TEST(DropboxStandIn, AnswersAsDropboxDocuments) {
  DropboxFixture f;
  // All calls through the store come first; the raw client made below renews the token and so cuts
  // the store off.
  auto info = f.store.put("gone", bytesOf("v1"));
  f.store.deleteObject("gone");
  std::string id = f.store.createMultipartUpload("big");
  RawDropbox raw(f);
  // A content hash that does not match the body.
  Json upload{{"path", "/a"}, {"mode", "add"}, {"content_hash", dropboxContentHash(bytesOf("other"))}};
  EXPECT_EQ(raw.call("files/upload", upload, bytesOf("mine")),
            std::make_pair(409, std::string("content_hash_mismatch")));
  EXPECT_FALSE(f.server.file("/a").has_value());
  // An update of a file that was deleted since its revision was read.
  Json update{{"path", "/gone"}, {"mode", {{".tag", "update"}, {"update", *info.etag}}}};
  // A revision whose file is gone is answered as a conflict, not as a missing path. The store's
  // ifMatch on a missing key relies on this.
  EXPECT_EQ(raw.call("files/upload", update, bytesOf("v2")),
            std::make_pair(409, std::string("path/conflict/file")));
  // After a part that closes a concurrent session, no append is taken, at any offset.
  std::string session = id.substr(id.find('.') + 1);
  auto append = [&](int64_t offset, bool close) {
    return raw.call("files/upload_session/append_v2",
                    Json{{"cursor", {{"session_id", session}, {"offset", offset}}}, {"close", close}},
                    bytesOf("tail"));
  };
  // The closing part lies at the second position, so the first is still empty when the session
  // closes. An append there is refused all the same, which is why the store closes a session with
  // a separate append after all parts.
  EXPECT_EQ(append(DropboxObjectStore::kPartSize, true).first, 200);
  EXPECT_EQ(append(0, false), std::make_pair(409, std::string("closed")));
}

}  // namespace
}  // namespace ombrel::storage
