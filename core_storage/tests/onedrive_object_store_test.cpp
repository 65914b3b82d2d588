#include <gtest/gtest.h>

#include <algorithm>

#include "core_storage/src/common/oauth_session.h"
#include "core_storage/src/common/store_record.h"
#include "core_storage/src/onedrive/onedrive_config.h"
#include "core_storage/src/onedrive/onedrive_object_store.h"
#include "core_storage/src/onedrive/quick_xor_hash.h"
#include "testing/src/fake_clock.h"
#include "testing/src/graph_stand_in.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::FakeClock;
using ombrel::testing::GraphStandIn;

// Gives repeatable bytes from a linear congruential step on a 32-bit value, whose wrap-around is
// well defined for unsigned types. Bits 16 to 23 are taken because the lowest bits of such a
// generator repeat after short periods. Tests pass different seeds so that a body stored under the
// wrong key would show.
Bytes patterned(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// ---- configuration, records and hashes ----

TEST(OneDriveConfig, JsonRoundTripRedactedTextAndRecords) {
  auto config = OneDriveConfig::fromJson(Json::parse(R"({"clientId":"app-1","refreshToken":"rt-secret"})"));
  EXPECT_EQ(config.clientId(), "app-1");
  EXPECT_EQ(config.toJson().dump(), R"({"clientId":"app-1","refreshToken":"rt-secret"})");
  EXPECT_EQ(config.toString(), "OneDriveConfig(app: app-1, refreshToken: <redacted>)");
  // In turn: a missing token, a missing client id, a field of the wrong type, and JSON that is no
  // object. Each has to end in FormatError rather than a half-filled config.
  for (auto bad :
       {R"({"clientId":"a"})", R"({"refreshToken":"r"})", R"({"clientId":1,"refreshToken":"r"})", R"([])"}) {
    EXPECT_THROW(OneDriveConfig::fromJson(Json::parse(bad)), FormatError) << bad;
  }
  auto record = StoreRecord::forOneDrive(config, 5, "id-1", "My drive", StoreRole::photos);
  EXPECT_EQ(record.kind(), "onedrive");
  EXPECT_EQ(record.roleName(), "photos");
  EXPECT_EQ(record.oneDriveConfig(), config);
  // Even compared with itself a OneDrive record does not count as the same place.
  EXPECT_FALSE(record.samePlaceAs(record));
  // Only the refresh token differs here. The fingerprint must not depend on it, or a token
  // rotation would make the record look like another store.
  auto renewed = record.copyWith(OneDriveConfig("app-1", "rt-next").toJson());
  EXPECT_EQ(renewed.fingerprint(), record.fingerprint());
  EXPECT_EQ(record.toString().find("rt-secret"), std::string::npos);
}

TEST(QuickXorHash, KnownValueAndPiecewiseFeeding) {
  QuickXorHash hello;
  hello.update(toBytes("hello world"));
  EXPECT_EQ(hello.digest(),
            (Bytes{104, 40, 3, 27, 216, 240, 6, 16, 220, 225, 13, 114, 107, 3, 25, 0, 0, 0, 0, 0}));
  EXPECT_EQ(QuickXorHash().base64(), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  // 1000 bytes in steps of 37 make 27 full pieces and one of a single byte, so the hash has to
  // carry its position from one update to the next instead of starting afresh.
  Bytes body = patterned(1000);
  QuickXorHash whole, pieces;
  whole.update(body);
  for (size_t at = 0; at < body.size(); at += 37)
    pieces.update(ByteView(body).subspan(at, std::min<size_t>(37, body.size() - at)));
  EXPECT_EQ(whole.digest(), pieces.digest());
}

// ---- answer readers ----

TEST(OneDriveReplies, ChildrenPages) {
  // Eight elements go in and four come out. "A" is dropped for its upper-case name, "neither" for
  // being neither file nor folder, one element for its missing name, and 7 for not being an
  // object. The size 3.9 is cut to 3.
  auto page = oneDriveChildrenPage(toBytes(R"({"value":[
      {"name":"a","size":3.9,"eTag":"\"e1\"","lastModifiedDateTime":"2024-03-05T07:08:09Z","file":{}},
      {"name":"A","size":1,"file":{}},
      {"name":"empty","size":0,"folder":{"childCount":0}},
      {"name":"unknown","size":0,"folder":{"childCount":3}},
      {"name":"full","size":10,"folder":{"childCount":1}},
      {"name":"neither","size":1},
      {"size":1,"file":{}}, 7],
      "@odata.nextLink":"https://graph.example/next"})"),
                                   "d");
  ASSERT_EQ(page.entries.size(), 4u);
  EXPECT_EQ(page.entries[0].path, "d/a");
  EXPECT_EQ(page.entries[0].info->size, 3);
  EXPECT_EQ(page.entries[0].info->etag, "\"e1\"");
  EXPECT_EQ(page.entries[0].info->modifiedMs, 1'709'622'489'000);
  // A folder's content is told from size and child count: no children means false, a size above
  // zero means true, and three children with size 0 leave it open, since those children may
  // themselves be empty.
  EXPECT_EQ(page.entries[1].hasContent, false);
  EXPECT_EQ(page.entries[2].hasContent, std::nullopt);
  EXPECT_EQ(page.entries[3].hasContent, true);
  EXPECT_EQ(page.nextLink, "https://graph.example/next");
  // An empty link counts as no link, so paging ends here instead of asking for an empty URL.
  EXPECT_EQ(oneDriveChildrenPage(toBytes(R"({"value":[],"@odata.nextLink":""})"), "").nextLink, std::nullopt);
  struct Bad {
    const char* body;
    const char* message;
  };
  // The first two bodies fail in parsing, one as plain text and one for a byte that is not valid
  // UTF-8. The last two parse but lack an array under "value", and get a different message.
  for (auto [body, message] :
       {Bad{"nope", "listing was not JSON"}, Bad{"\xff{}", "listing was not JSON"},
        Bad{R"({"value":{}})", "listing was not a listing"}, Bad{"[1]", "listing was not a listing"}}) {
    try {
      oneDriveChildrenPage(toBytes(body), "");
      FAIL() << body;
    } catch (const StoreException& e) {
      EXPECT_EQ(e.message(), message);
    }
  }
}

TEST(OneDriveReplies, BatchAnswersSessionOffsetsAndQuota) {
  // Ids are accepted as text or as numbers, and both end up as text keys. Status 429.7 is cut to
  // 429, an answer without a status reads as 0, and the bare "x" is skipped.
  auto answers = oneDriveBatchAnswers(toBytes(R"({"responses":[
      {"id":"0","status":204},
      {"id":1,"status":429.7,"headers":{"Retry-After":"2","retry-after":"5"}},
      {"id":"2"}, "x"]})"));
  // The size is checked before indexing, because looking up an absent id with [] would add an
  // empty answer instead of failing.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers["0"].status, 204);
  EXPECT_EQ(answers["1"].status, 429);
  // With the header present in two spellings, the lower-case one supplies the value.
  EXPECT_EQ(answers["1"].retryAfter, "5");
  EXPECT_EQ(answers["2"].status, 0);
  EXPECT_THROW(oneDriveBatchAnswers(toBytes("<html>")), StoreException);
  try {
    oneDriveBatchAnswers(toBytes(R"({"value":[]})"));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "batch answer was not a batch answer");
  }

  struct Offset {
    const char* body;
    std::optional<int64_t> offset;
  };
  // The start of the first range is what counts, so "7-9" followed by "20-" gives 7. A bare number
  // is taken as it stands, while an empty list, a malformed range or a body that is not JSON gives
  // no offset instead of an exception.
  for (auto [body, offset] : {Offset{R"({"nextExpectedRanges":["12345-"]})", 12345},
                              Offset{R"({"nextExpectedRanges":["7-9","20-"]})", 7},
                              Offset{R"({"nextExpectedRanges":[]})", std::nullopt},
                              Offset{R"({"nextExpectedRanges":["x-"]})", std::nullopt},
                              Offset{R"({"nextExpectedRanges":[5]})", 5}, Offset{"oops", std::nullopt}}) {
    EXPECT_EQ(nextExpectedOffset(toBytes(body)), offset) << body;
  }

  // The used figure is required and the remaining one optional: without "used" there is no answer
  // at all, without "remaining" just the free space stays unset. Fractions are cut, so 1.5 becomes
  // 1.
  auto used = oneDriveSpaceOf(toBytes(R"({"quota":{"used":10}})"));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->used, 10);
  EXPECT_EQ(used->free, std::nullopt);
  EXPECT_EQ(oneDriveSpaceOf(toBytes(R"({"quota":{}})")), std::nullopt);
  EXPECT_EQ(oneDriveSpaceOf(toBytes(R"({"quota":5})")), std::nullopt);
  auto both = oneDriveSpaceOf(toBytes(R"({"quota":{"used":1.5,"remaining":20}})"));
  EXPECT_EQ(both->used, 1);
  EXPECT_EQ(both->free, 20);
}

// ---- against the Graph stand-in ----

struct OneDriveFixture {
  // The token callback captures this, so a fixture has to stay where it was built. The number of
  // attempts can be lowered by tests that want to see a failure without request-level repeats
  // hiding it.
  explicit OneDriveFixture(GraphStandIn::Options serverOptions = {}, int attempts = 4)
      : server(withClock(serverOptions)),
        store([this](bool refresh) { return bearer(refresh); },
              OneDriveObjectStore::Options{
                  .clock = &clock, .graphUrl = server.graphUrl(), .attempts = attempts}) {}

  // Runs while the server member is being initialised, so it may touch nothing but the clock,
  // which is already built by then.
  GraphStandIn::Options withClock(GraphStandIn::Options options) {
    options.clock = &clock;
    return options;
  }
  // The store asks with refresh set once its token has been turned down. A new token is then
  // issued by the server and kept, so later plain calls hand out the new one.
  std::string bearer(bool refresh) {
    if (refresh) {
      ++refreshes;
      token = server.issueAccessToken();
    }
    return token;
  }
  // Returns copies in log order, which stay valid after clearLog(). An empty part is found in
  // every target, so leaving it out selects by method alone.
  std::vector<GraphStandIn::Logged> requests(const std::string& method, const std::string& part = "") {
    std::vector<GraphStandIn::Logged> out;
    for (const auto& r : server.log())
      if (r.method == method && r.target.find(part) != std::string::npos) out.push_back(r);
    return out;
  }

  // Members are built in this order and the order matters: the server needs the clock's address,
  // and the store needs the server's URL. Destruction runs the other way, so the store goes before
  // the server it talks to.
  FakeClock clock;
  GraphStandIn server;
  std::string token = "access-fixed";
  int refreshes = 0;
  OneDriveObjectStore store;
};

TEST(OneDriveStore, SmallWritesAreOnePutLargerOnesASession) {
  OneDriveFixture f;
  // 4,194,304 bytes, exactly 4 MiB, is the largest body still sent as one PUT. One byte more,
  // below, opens an upload session.
  auto info = f.store.put("files/small", patterned(4'194'304));
  EXPECT_EQ(info.size, 4'194'304);
  auto puts = f.requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(puts[0].target.ends_with("/content?@microsoft.graph.conflictBehavior=replace"))
      << puts[0].target;
  f.server.clearLog();
  f.store.put("files/large", patterned(4'194'305, 2));
  EXPECT_EQ(f.requests("POST", "createUploadSession").size(), 1u);
  puts = f.requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  // The last position in a content range is inclusive, so 4,194,305 bytes end at 4194304.
  EXPECT_EQ(puts[0].contentRange, "bytes 0-4194304/4194305");
  // Slices go to the session's own upload URL, which must not be sent the bearer token.
  EXPECT_FALSE(puts[0].authorized);
  EXPECT_EQ(f.server.file("files/large"), patterned(4'194'305, 2));
  EXPECT_EQ(f.server.leakedTokens(), 0);
}

TEST(OneDriveStore, ConditionalWritesStayConditional) {
  OneDriveFixture f;
  // Two bytes would fit a plain PUT, yet the condition sends this write through an upload session.
  auto first = f.store.put("keys/bundle", toBytes("v1"), {.ifNoneMatch = true});
  EXPECT_EQ(f.requests("POST", "createUploadSession").size(), 1u);
  EXPECT_THROW(f.store.put("keys/bundle", toBytes("v2"), {.ifNoneMatch = true}), PreconditionFailed);
  // An ifMatch on an absent key fails as well; it must not create the object.
  EXPECT_THROW(f.store.put("keys/missing", toBytes("v2"), {.ifMatch = first.etag}), PreconditionFailed);

  // Empty bodies: the condition goes with the PUT itself, never a check followed by a plain write.
  f.store.put("keys/empty", Bytes());
  f.server.clearLog();
  EXPECT_THROW(f.store.put("keys/empty", Bytes(), {.ifNoneMatch = true}), PreconditionFailed);
  auto puts = f.requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(puts[0].target.ends_with("conflictBehavior=fail"));
  auto etag = f.store.head("keys/empty")->etag.value();
  // The ETag is tried quoted as received, bare, and in the weak form. In all three cases the
  // caller's own spelling must reach the server unchanged in the request.
  for (int form = 0; form < 3; ++form) {
    std::string bare = normalizeEtag(etag);
    std::string sent = form == 0 ? etag : form == 1 ? bare : "W/\"" + bare + "\"";
    f.server.clearLog();
    auto written = f.store.put("keys/empty", Bytes(), {.ifMatch = sent});
    auto puts = f.requests("PUT");
    ASSERT_EQ(puts.size(), 1u) << sent;
    EXPECT_EQ(puts[0].ifMatch, sent);
    // The next round must name the version just written; the ETag from before this write would be
    // stale.
    etag = written.etag.value();
  }
  EXPECT_THROW(f.store.put("keys/empty", Bytes(), {.ifMatch = "\"{stale},1\""}), PreconditionFailed);
  EXPECT_THROW(f.store.put("keys/none", Bytes(), {.ifMatch = etag}), PreconditionFailed);
  // The refused conditional write must not have left an empty file behind.
  EXPECT_EQ(f.store.head("keys/none"), std::nullopt);
}

TEST(OneDriveStore, StreamedWriteGoesInTenMebibyteSlices) {
  OneDriveFixture f;
  // 26,214,400 bytes are two and a half slices of 10,485,760, so the third slice is a short one of
  // 5,242,880 bytes.
  Bytes body = patterned(26'214'400, 3);
  int opens = 0;
  int64_t sent = 0;
  auto info = f.store.putStream("files/video", static_cast<int64_t>(body.size()),
                                [&](int64_t offset) {
                                  ++opens;
                                  // Pieces of 1,000,000 bytes do not line up with the slices. A
                                  // slice takes ten of them and 485,760 bytes of the next, and the
                                  // remainder has to be carried into the following slice.
                                  return std::make_unique<BytesStream>(
                                      Bytes(body.begin() + offset, body.end()), 1'000'000);
                                },
                                {.onSent = [&](int64_t n) { sent += n; }});
  EXPECT_EQ(info.size, 26'214'400);
  // One opening serves the whole upload; moving on to the next slice must not reopen the source.
  EXPECT_EQ(opens, 1);
  EXPECT_GE(sent, 26'214'400);
  std::vector<std::string> ranges;
  for (const auto& put : f.requests("PUT"))
    ranges.push_back(put.contentRange);
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes 0-10485759/26214400", "bytes 10485760-20971519/26214400",
                                              "bytes 20971520-26214399/26214400"}));
  EXPECT_EQ(f.server.file("files/video"), body);
  EXPECT_EQ(f.server.leakedTokens(), 0);
}

TEST(OneDriveStore, SessionGoesWhereTheServerAsks) {
  OneDriveFixture f;
  Bytes body = patterned(12'000'000, 4);
  std::vector<int64_t> opens;
  // Notes the offset of each opening and serves the body from there, so the list of offsets shows
  // where the store restarted.
  auto opener = [&](int64_t offset) {
    opens.push_back(offset);
    return std::make_unique<BytesStream>(Bytes(body.begin() + offset, body.end()));
  };
  // After the first slice the server asks for byte 12,345 next. The store reopens the source there
  // and sends a full slice, whose last byte is 12,345 + 10,485,760 - 1 = 10,498,104.
  f.server.rewindNextSlice(12'345);
  f.store.putStream("files/a", static_cast<int64_t>(body.size()), opener);
  EXPECT_EQ(opens, (std::vector<int64_t>{0, 12'345}));
  EXPECT_EQ(f.requests("PUT")[1].contentRange, "bytes 12345-10498104/12000000");
  EXPECT_EQ(f.server.file("files/a"), body);

  // A slice answered 416 asks the session where it stands and goes on from there.
  f.server.clearLog();
  opens.clear();
  f.server.failNextSlice(1, 416);
  f.store.putStream("files/b", static_cast<int64_t>(body.size()), opener);
  EXPECT_EQ(f.requests("GET", "/upload/").size(), 1u);
  EXPECT_EQ(f.server.file("files/b"), body);
}

TEST(OneDriveStore, NetworkFailuresRecoverThreeTimesThenFailAndDropTheSession) {
  // One attempt per request leaves no repeats inside a request, so what is seen here is the
  // recovery of the upload session itself.
  OneDriveFixture f({}, 1);
  Bytes body = patterned(25'000'000, 5);
  auto opener = [&](int64_t offset) {
    return std::make_unique<BytesStream>(Bytes(body.begin() + offset, body.end()));
  };
  f.server.loseSliceAnswers(1);
  f.store.putStream("files/ok", static_cast<int64_t>(body.size()), opener);
  EXPECT_EQ(f.server.file("files/ok"), body);

  // Three failures in a row are recovered from; the fourth one ends the upload, hence four lost
  // answers.
  f.server.loseSliceAnswers(4, false);
  EXPECT_THROW(f.store.putStream("files/fails", static_cast<int64_t>(body.size()), opener),
               StoreNetworkFailure);
  EXPECT_EQ(f.server.openSessions(), 0);
  // The log covers both uploads, so a single DELETE means that just the failed one gave up its
  // session.
  EXPECT_EQ(f.requests("DELETE", "/upload/").size(), 1u);
}

TEST(OneDriveStore, RepeatedLastSliceCountsOnlyWithTheSameContent) {
  OneDriveFixture f;
  Bytes body = patterned(5'000'000, 6);
  // The body fits in one slice, so the lost answer is the one that reports the finished file. The
  // store has to recognise its own write: starting again under ifNoneMatch would run into that
  // very object and fail.
  f.server.loseSliceAnswers(1);
  auto info = f.store.put("files/landed", body, {.ifNoneMatch = true});
  EXPECT_EQ(info.size, 5'000'000);
  EXPECT_EQ(f.server.file("files/landed"), body);

  // Same size, other bytes: the lost answer is not taken as our write.
  f.server.loseSliceAnswers(1);
  f.server.tamperNextLostCommit();
  try {
    f.store.put("files/tampered", body);
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "upload session expired");
    EXPECT_EQ(e.code(), "NoSuchUpload");
    // An upload URL works without a bearer token, so no part of one may turn up in the error text.
    EXPECT_EQ(std::string(e.what()).find("tempauth"), std::string::npos);
  }
}

TEST(OneDriveStore, SessionFailures) {
  OneDriveFixture f;
  // 514,240 bytes more than one slice, so a second slice is needed after the sessions have lapsed.
  Bytes body = patterned(11'000'000, 7);
  // A session that lapses between two slices.
  struct Lapsing final : ByteStream {
    // Holds the body by reference, so the body must outlive the stream. The callback is owned.
    Lapsing(const Bytes& b, std::function<void()> lapse) : bytes(b), lapse(std::move(lapse)) {}
    std::optional<Bytes> next() override {
      if (at >= bytes.size()) return std::nullopt;
      // Runs the callback when the second piece is asked for. Exchanging it for an empty one first
      // makes sure it runs a single time.
      if (at > 0 && lapse) std::exchange(lapse, nullptr)();
      size_t n = std::min<size_t>(10'485'760, bytes.size() - at);
      Bytes out(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      return out;
    }
    const Bytes& bytes;
    std::function<void()> lapse;
    size_t at = 0;
  };
  try {
    f.store.putStream("files/lapsed", static_cast<int64_t>(body.size()), [&](int64_t) {
      return std::make_unique<Lapsing>(body, [&] { f.server.expireSessions(); });
    });
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "upload session expired");
    EXPECT_EQ(e.status(), 404);
  }

  struct Case {
    int64_t size;
    const char* message;
  };
  // The source holds 11,000,000 bytes. Announced as one more, it runs out early; announced as one
  // fewer, it still has a byte left. Both give the same code with different messages.
  for (auto [size, message] : {Case{static_cast<int64_t>(body.size()) + 1, "source ended early"},
                               Case{static_cast<int64_t>(body.size()) - 1, "stream ran long"}}) {
    try {
      f.store.putStream("files/sized", size, [&](int64_t offset) {
        return std::make_unique<BytesStream>(Bytes(body.begin() + offset, body.end()));
      });
      FAIL() << message;
    } catch (const StoreException& e) {
      EXPECT_EQ(e.message(), message);
      EXPECT_EQ(e.code(), "SizeMismatch");
    }
  }
  // The uploads that failed over their size must have dropped their sessions too.
  EXPECT_EQ(f.server.openSessions(), 0);

  f.server.clearLog();
  int opens = 0;
  auto counting = [&](int64_t) {
    ++opens;
    return std::make_unique<BytesStream>(Bytes());
  };
  // With nothing to send, the source is not opened and no session is created.
  EXPECT_EQ(f.store.putStream("files/empty", 0, counting).size, 0);
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(f.requests("POST", "createUploadSession").empty());
  f.server.clearLog();
  try {
    // One byte over the limit. The refusal has to come before the first request, which the empty
    // log shows.
    f.store.putStream("files/huge", 250'000'000'001, counting);
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "object too large for OneDrive");
    EXPECT_EQ(e.code(), "EntityTooLarge");
  }
  EXPECT_TRUE(f.server.log().empty());
}

TEST(OneDriveStore, ReadsFollowDownloadsWithoutTheToken) {
  OneDriveFixture f;
  f.store.put("r", toBytes("0123456789"));
  // Both ends are inclusive, so 2 to 4 gives three bytes.
  EXPECT_EQ(f.store.get("r", 2, 4), toBytes("234"));
  auto object = f.store.getObject("r", 5);
  EXPECT_EQ(object.bytes, toBytes("56789"));
  // The size describes the returned part, not the ten bytes of the stored object.
  EXPECT_EQ(object.info.size, 5);
  EXPECT_TRUE(object.info.etag);
  // The server may answer a ranged request with the whole object. The store then has to cut out
  // the wanted part itself, for buffered reads here and for streams below.
  f.server.ignoreNextRange();
  EXPECT_EQ(f.store.get("r", 7), toBytes("789"));
  f.server.ignoreNextRange();
  auto stream = f.store.openRead("r", 1, 3);
  EXPECT_EQ(stream->next(), toBytes("123"));
  EXPECT_EQ(stream->next(), std::nullopt);
  try {
    // Ten bytes end at position 9, so a start of 10 is the first one out of range.
    f.store.get("r", 10);
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "range not satisfiable");
    EXPECT_EQ(e.status(), 416);
  }
  for (const auto& r : f.requests("GET", "/download/"))
    EXPECT_FALSE(r.authorized);
  EXPECT_EQ(f.server.leakedTokens(), 0);

  // A folder exists on the server but is no object, so reads and head treat it like an absent key.
  f.server.putFolder("dir");
  EXPECT_THROW(f.store.getObject("dir"), ObjectNotFound);
  EXPECT_EQ(f.store.head("dir"), std::nullopt);
  EXPECT_THROW(f.store.get("missing"), ObjectNotFound);
}

TEST(OneDriveStore, ContentInTheFirstAnswerIsCutLocally) {
  // Here the content comes with the first answer instead of through a separate download URL, and
  // the start offset has to be applied to it locally.
  OneDriveFixture f({.directContent = true});
  f.store.put("r", toBytes("0123456789"));
  EXPECT_EQ(f.store.get("r", 5), toBytes("56789"));
  auto stream = f.store.openRead("r", 8);
  EXPECT_EQ(stream->next(), toBytes("89"));
}

TEST(OneDriveStore, BatchDeletes) {
  OneDriveFixture f;
  std::vector<std::string> keys;
  // Every second key exists, 23 of 45. Deleting the absent ones must not count as a failure.
  for (int i = 0; i < 45; ++i) {
    keys.push_back("k/" + std::to_string(i));
    if (i % 2 == 0) f.server.putFile(keys.back(), toBytes("x"));
  }
  f.store.deleteMany(keys);
  std::vector<size_t> sizes;
  for (const auto& r : f.requests("POST", "$batch"))
    sizes.push_back(r.bodySize);
  // 45 deletes go out as three batches, in line with Graph's limit of 20 requests to a batch.
  EXPECT_EQ(sizes.size(), 3u);
  EXPECT_EQ(f.store.list("k/").objects.size(), 0u);

  f.server.refuseInBatch(403);
  try {
    f.store.deleteMany({"a"});
    FAIL();
  } catch (const StoreAuthFailure& e) {
    EXPECT_EQ(e.message(), "OneDrive refused access");
  }

  // Four throttled batches use up the four attempts. There are three waits in between, growing by
  // 500 ms each, and none after the last.
  f.server.throttleBatch(4);
  auto before = f.clock.sleeps().size();
  try {
    f.store.deleteMany({"a", "b"});
    FAIL();
  } catch (const StoreUnavailable& e) {
    EXPECT_EQ(e.message(), "OneDrive kept asking to wait");
    EXPECT_EQ(e.status(), 429);
    EXPECT_EQ(e.code(), "throttled");
  }
  auto sleeps = f.clock.sleeps();
  EXPECT_EQ(
      std::vector<std::chrono::milliseconds>(sleeps.begin() + static_cast<std::ptrdiff_t>(before),
                                             sleeps.end()),
      (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                                              std::chrono::milliseconds(1500)}));
  // A wait named by the server replaces the store's own first step: 7 seconds instead of 500 ms.
  f.server.throttleBatch(1, "7");
  before = f.clock.sleeps().size();
  f.store.deleteMany({"a"});
  EXPECT_EQ(f.clock.sleeps().at(before), std::chrono::milliseconds(7000));
}

TEST(OneDriveStore, ListingsPageThroughChildren) {
  // With two items to a page, both the root and folder "b" need several pages, so following the
  // next link is tested at two levels.
  OneDriveFixture f({.pageSize = 2});
  for (auto key : {"a", "b/1", "b/2", "b/3", "c", "d/x"})
    f.server.putFile(key, toBytes("xy"));
  // Neither this upper-case name nor the empty folder "e" may appear in a listing, not even as a
  // common prefix.
  f.server.putFile("A", toBytes("not ours"));
  f.server.putFolder("e");
  auto all = f.store.list("");
  std::vector<std::string> keys;
  for (const auto& o : all.objects)
    keys.push_back(o.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b/1", "b/2", "b/3", "c", "d/x"}));
  auto top = f.store.list("", {.delimiter = "/"});
  EXPECT_EQ(top.commonPrefixes, (std::vector<std::string>{"b/", "d/"}));
  // A prefix whose folder does not exist lists as empty instead of failing.
  EXPECT_EQ(f.store.list("zzz/").objects.size(), 0u);
}

TEST(OneDriveStore, TokenRenewalThrottlingAndRoom) {
  OneDriveFixture f;
  // The first PUT is turned down, the token renewed once and the write repeated, without the
  // caller noticing.
  f.server.expireAccessTokens();
  f.store.put("a", toBytes("1"));
  EXPECT_EQ(f.refreshes, 1);
  f.server.failNext(1, 429, "activityLimitReached", "2");
  EXPECT_EQ(f.store.get("a"), toBytes("1"));
  EXPECT_GE(f.clock.sleeps().back(), std::chrono::milliseconds(2000));

  auto space = f.store.space();
  ASSERT_TRUE(space);
  EXPECT_EQ(space->used, 1000);
  EXPECT_EQ(space->free, 5000);
  // Refused access to the quota reads as space unknown. Other errors, such as the 400 below, still
  // surface.
  f.server.failNext(1, 403, "accessDenied");
  EXPECT_EQ(f.store.space(), std::nullopt);
  f.server.failNext(1, 400, "invalidRequest");
  EXPECT_THROW(f.store.space(), StoreException);

  auto caps = f.store.capabilities();
  EXPECT_FALSE(caps.multipart);
  EXPECT_TRUE(caps.streaming);
  EXPECT_EQ(caps.maxObjectSize, 250'000'000'000);
  try {
    f.store.createMultipartUpload("big");
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "OneDrive takes large files in order only; use putStream");
    EXPECT_EQ(e.code(), "NotImplemented");
  }
  // Aborting does nothing here, so cleanup code may call it without knowing the kind of store.
  EXPECT_NO_THROW(f.store.abortMultipartUpload("big", "x"));
}

TEST(OneDriveStore, SignsInThroughItsSessionAndHandsOnRotatedTokens) {
  FakeClock clock;
  GraphStandIn server({.clock = &clock});
  std::vector<std::string> rotated;
  OneDriveObjectStore store(OneDriveConfig("graph-test-app", "refresh-0"),
                            [&](const std::string& token) { rotated.push_back(token); },
                            {.clock = &clock, .graphUrl = server.graphUrl(), .tokenUrl = server.tokenUrl()});
  // Building the store asks for no token; the first request does.
  EXPECT_EQ(server.tokenRequests(), 0);
  store.put("a", toBytes("1"));
  EXPECT_EQ(server.tokenRequests(), 1);
  std::string scope;
  for (const auto& [name, value] : server.tokens().lastForm())
    if (name == "scope") scope = value;
  EXPECT_EQ(scope, "Files.ReadWrite.AppFolder offline_access");
  // Each token request brings a new refresh token, which goes to the callback. A caller that
  // failed to keep it would be left with an outdated one.
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(rotated.back(), server.currentRefreshToken());

  // An access token that stopped working is renewed once, and the next refresh token handed on.
  server.expireAccessTokens();
  EXPECT_EQ(store.get("a"), toBytes("1"));
  EXPECT_EQ(server.tokenRequests(), 2);
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_EQ(store.session()->toString().find(rotated.back()), std::string::npos);
  EXPECT_EQ(server.leakedTokens(), 0);

  // When the refresh token itself is refused, the failure surfaces as OAuthRefused, which is
  // distinct from a store error.
  server.expireAccessTokens();
  server.tokens().answerNext(400, R"({"error":"invalid_grant"})");
  EXPECT_THROW(store.head("a"), OAuthRefused);
}

TEST(OneDriveStore, CopiesStreamLargeObjects) {
  OneDriveFixture f;
  Bytes large = patterned(5 * 1024 * 1024, 8);
  f.store.put("src/large", large);
  f.store.put("src/small", patterned(1024 * 1024, 9));
  // Writing the 5 MiB source opened a session of its own, which must not be counted as part of the
  // copy.
  f.server.clearLog();
  EXPECT_EQ(f.store.copy("src/large", "dst/large", 0).size, static_cast<int64_t>(large.size()));
  EXPECT_EQ(f.requests("POST", "createUploadSession").size(), 1u);
  EXPECT_EQ(f.server.file("dst/large"), large);
  f.server.clearLog();
  f.store.copy("src/small", "dst/small", 0);
  EXPECT_TRUE(f.requests("POST", "createUploadSession").empty());
  EXPECT_EQ(f.server.file("dst/small"), patterned(1024 * 1024, 9));
  try {
    f.store.put("links/x", toBytes("1"), {.publicRead = true});
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "OneDrive has no public objects");
  }
}

}  // namespace
}  // namespace ombrel::storage

namespace ombrel::storage {
namespace {

TEST(GraphStandIn, TakesFragmentsInMultiplesOf320KiBButTheLast) {
  GraphStandIn server;
  HttpClient client;
  HttpRequest create;
  create.method = "POST";
  create.url = oneDriveItemUrl(server.graphUrl(), "files/a") + "/createUploadSession";
  create.headers = {{"authorization", "Bearer access-fixed"}, {"content-type", "application/json"}};
  // The request holds a view of its body, so this string has to live until send() returns.
  const std::string item = R"({"item":{}})";
  create.body = asBytes(item);
  auto created = client.send(create);
  ASSERT_EQ(created.status, 200);
  const std::string uploadUrl = (*parseJson(ombrel::toString(created.body)))["uploadUrl"];
  const Bytes body = patterned(400'000, 3);
  // Both positions are inclusive, hence the + 1 in the length: 327,680 to 399,999 are 72,320
  // bytes.
  auto fragment = [&](int64_t first, int64_t last) {
    HttpRequest put;
    put.method = "PUT";
    put.url = uploadUrl;
    put.headers = {{"content-range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                         std::to_string(body.size())}};
    put.body = ByteView(body).subspan(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    return client.send(put).status;
  };
  // The refused fragment must not move the session on, since the next one starts at 0 again and is
  // accepted.
  EXPECT_EQ(fragment(0, 99'999), 400);         // 100,000 bytes, not the last
  EXPECT_EQ(fragment(0, 327'679), 202);        // 320 KiB
  EXPECT_EQ(fragment(327'680, 399'999), 201);  // the last, shorter
  EXPECT_EQ(server.file("files/a"), body);
}

}  // namespace
}  // namespace ombrel::storage
