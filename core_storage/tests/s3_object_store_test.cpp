/*
 * Drives the S3 store over HTTP against a server inside the test process and checks both what the
 * caller gets and what the server saw. A typical case opens a store on an S3Fixture, tells the
 * server how to misbehave next, makes a call, and then reads the request count, the recorded
 * sleeps or the stored objects. One case runs against s3rver instead and is skipped where that
 * isn't installed.
 */
#include "core_storage/src/s3/s3_object_store.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core_base/src/base64.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/tests/store_test_values.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/s3rver_launcher.h"
#include "testing/src/store_failure.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::failureOf;
using ombrel::testing::FakeClock;
using ombrel::testing::S3StandIn;

// A stand-in and an S3 store on it, both on one fake clock (so retries never wait for real).
struct S3Fixture {
  // withClock runs while the members are still being built, so it may use no member but clock,
  // which is built before server.
  explicit S3Fixture(S3StandIn::Options options = {}) : server(withClock(std::move(options))) {}

  S3StandIn::Options withClock(S3StandIn::Options options) {
    options.clock = &clock;
    return options;
  }
  // Credentials, region and bucket come from the server's own options, so signatures match unless
  // a case changes them. The one flag sets the claims for both If-None-Match and If-Match.
  S3Config config(bool conditional = true) const {
    const auto& o = server.options();
    return S3Config(*parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey, std::nullopt,
                    conditional, conditional);
  }
  // The store is given a pointer to the fixture's clock, so it must be gone before the fixture is.
  // The fixed seed keeps random choices the same from run to run.
  std::unique_ptr<S3ObjectStore> open(bool conditional = true) {
    return std::make_unique<S3ObjectStore>(config(conditional),
                                           S3ObjectStore::Options{.clock = &clock, .seed = 7});
  }

  // Members are built in this order and destroyed in reverse: the clock has to exist before
  // server, which is given its address, and outlive it.
  FakeClock clock{*parseIso8601("2024-03-05T07:08:09Z")};
  S3StandIn server;
};

TEST(S3Store, BusyAnswersAreRetriedWithBackoff) {
  S3Fixture f;
  auto store = f.open();
  // Two busy answers mean two waits, and the third attempt succeeds. The bounds double, from 300
  // to 600 up to 600 to 1200, and leave room for a random share.
  f.server.failNext(2, 503, "SlowDown");
  store->put("k", bytesOf("x"));
  auto sleeps = f.clock.sleeps();
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_GE(sleeps[0].count(), 300);
  EXPECT_LE(sleeps[0].count(), 600);
  EXPECT_GE(sleeps[1].count(), 600);
  EXPECT_LE(sleeps[1].count(), 1200);
  f.server.failNext(4, 503, "SlowDown");
  EXPECT_THROW(store->put("k", bytesOf("y")), StoreUnavailable);
}

TEST(S3Store, WrongSecretIsRefused) {
  S3Fixture f;
  auto config = f.config().copyWith(std::nullopt, "wrong-secret");
  S3ObjectStore store(config, S3ObjectStore::Options{.clock = &f.clock});
  try {
    store.put("k", bytesOf("x"));
    FAIL();
  } catch (const StoreAuthFailure& e) {
    EXPECT_EQ(e.code(), "SignatureDoesNotMatch");
    EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
  }
}

TEST(S3Store, ClockSkewIsRepairedOnce) {
  S3Fixture f;
  auto store = f.open();
  // An hour is beyond the 15 minutes S3 allows between a signature and its own clock, so the first
  // attempt is refused. The store corrects its time and signs again at once, which is why no sleep
  // is recorded; the kept correction then serves the get.
  f.server.setServerOffsetMs(3'600'000);
  store->put("k", bytesOf("x"));
  EXPECT_NEAR(static_cast<double>(store->skewCorrectionMs()), 3'600'000.0, 1000.0);
  EXPECT_TRUE(f.clock.sleeps().empty());
  EXPECT_EQ(store->get("k"), bytesOf("x"));
  auto offset = store->serverOffsetMs();
  ASSERT_TRUE(offset);
  EXPECT_NEAR(static_cast<double>(*offset), 3'600'000.0, 1000.0);
}

TEST(S3Store, TheServersClockIsLearnedFromItsDateHeader) {
  S3Fixture f;
  auto store = f.open();
  const ServerClock* clock = store.get();
  EXPECT_EQ(clock->offsetMs(), std::nullopt);
  // Five minutes ahead and two behind both lie within the 15 minutes S3 allows, so nothing is
  // refused: the offset follows the latest answer while the signing correction stays 0.
  for (int64_t serverOffset : {300'000, -120'000}) {
    SCOPED_TRACE(serverOffset);
    f.server.setServerOffsetMs(serverOffset);
    store->put("k", bytesOf("x"));
    auto offset = clock->offsetMs();
    ASSERT_TRUE(offset);
    // Date headers carry whole seconds.
    EXPECT_NEAR(static_cast<double>(*offset), static_cast<double>(serverOffset), 1000.0);
  }
  EXPECT_EQ(store->skewCorrectionMs(), 0);
}

TEST(S3Store, LostAnswerOfAConditionalWriteIsRecognised) {
  S3Fixture f;
  auto store = f.open();
  // The server stores the object but its answer is lost, so the repeated write finds the key
  // taken. The store has to see that the object there is its own and report success; the ETag,
  // here the MD5 of the body, gives it something to compare.
  f.server.loseNextAnswer();
  auto info = store->put("keys/bundle", bytesOf("bundle"), {.ifNoneMatch = true});
  EXPECT_EQ(normalizeEtag(*info.etag), md5Hex(bytesOf("bundle")));
  // A different body that lost the race is not mistaken for ours.
  EXPECT_THROW(store->put("keys/bundle", bytesOf("other"), {.ifNoneMatch = true}), PreconditionFailed);
}

TEST(S3Store, QuotedIfMatchRefusedThenSentBare) {
  S3Fixture f;
  auto store = f.open();
  auto first = store->put("k", bytesOf("one"));
  f.server.refuseQuotedIfMatch(true);
  // The ETag goes out in quotes first and is refused, then bare. The store remembers this for
  // later writes.
  auto second = store->put("k", bytesOf("two"), {.ifMatch = first.etag});
  EXPECT_TRUE(store->sendsBareIfMatch());
  store->put("k", bytesOf("three"), {.ifMatch = second.etag});
  EXPECT_EQ(store->get("k"), bytesOf("three"));
  // second.etag went stale when the third body was written, so this is a true mismatch and must
  // not be taken for another refusal of the quotes.
  EXPECT_THROW(store->put("k", bytesOf("four"), {.ifMatch = second.etag}), PreconditionFailed);
}

TEST(S3Store, ConditionsTheStoreDoesNotClaimAreRefusedLocally) {
  S3Fixture f;
  auto store = f.open(false);
  // An unchanged count shows that the refusal came before anything was sent. A provider that
  // ignores the condition would otherwise overwrite an object the caller meant to protect.
  int before = f.server.requestCount();
  EXPECT_THROW(store->put("k", bytesOf("x"), {.ifNoneMatch = true}), UnsupportedCondition);
  EXPECT_EQ(f.server.requestCount(), before);
  EXPECT_FALSE(store->capabilities().create);
}

TEST(S3Store, ErrorMapping) {
  struct Case {
    int status;
    std::optional<std::string> code;
    bool object;
    bool conditional;
    std::string expected;
  };
  // The same status can mean different things. A 404 without a code counts as a missing object, as
  // a HEAD answer has no body to name one, while NoSuchBucket must not pass for that. A 400
  // InvalidArgument becomes an unsupported condition if the request carried one, and 409
  // OperationAborted is a passing fault like 503.
  std::vector<Case> cases = {
      {403, "AccessDenied", true, false, "StoreAuthFailure(m, status 403, AccessDenied)"},
      {404, std::nullopt, true, false, "ObjectNotFound(object not found, status 404, NoSuchKey)"},
      {404, "NoSuchBucket", true, false, "StoreException(m, status 404, NoSuchBucket)"},
      {412, std::nullopt, true, false,
       "PreconditionFailed(precondition failed, status 412, PreconditionFailed)"},
      {409, "OperationAborted", true, false, "StoreUnavailable(m, status 409, OperationAborted)"},
      {400, "InvalidArgument", true, true,
       "UnsupportedCondition(conditional write unsupported, status 400, InvalidArgument)"},
      {400, "InvalidArgument", true, false, "StoreException(m, status 400, InvalidArgument)"},
      {501, std::nullopt, true, true, "UnsupportedCondition(conditional write unsupported, status 501)"},
      {503, "SlowDown", false, false, "StoreUnavailable(m, status 503, SlowDown)"},
      {301, std::nullopt, false, false, "StoreException(m, status 301)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s3Error(c.status, c.code, "m", c.object, c.conditional)->toString(), c.expected);
  }
  EXPECT_EQ(s3Error(400, std::nullopt, "If-None-Match header not supported", true, true)->className(),
            std::string("UnsupportedCondition"));
  EXPECT_EQ(s3Error(500, std::nullopt, std::nullopt, false, false)->message(), "request failed");
}

TEST(S3Store, RangeIgnoredByTheProviderIsCutLocally) {
  S3Fixture f;
  auto store = f.open();
  store->put("r", bytesOf("0123456789abcdef"));
  // The server answers with all 16 bytes instead of the last six. The store must drop the first
  // ten itself, or the caller would get the wrong bytes without an error.
  f.server.ignoreNextRange();
  EXPECT_EQ(store->get("r", 10), bytesOf("abcdef"));
  f.server.ignoreNextRange();
  Bytes streamed;
  // The end is inclusive, so 2 to 3 is two bytes. Chunks may come in any size, so they are joined
  // before the comparison.
  auto stream = store->openRead("r", 2, 3);
  while (auto chunk = stream->next())
    streamed.insert(streamed.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(streamed, bytesOf("23"));
}

TEST(S3Store, PassingFaultsInsideA200AreRetried) {
  S3Fixture f;
  auto store = f.open();
  store->put("a", bytesOf("source"));
  // A copy, a part copy and a multipart completion each fail once, as S3 may report it, and then work.
  for (const char* code : {"InternalError", "SlowDown"}) {
    SCOPED_TRACE(code);
    // S3 can send status 200 before a copy is finished and then put an error in the body, so the
    // status alone doesn't prove success.
    f.server.failNextWithin200(1, code);
    store->copy("a", "b", 6);
    EXPECT_EQ(store->get("b"), bytesOf("source"));
    f.server.failNextWithin200(1, code);
    store->probePartCopy("a", "probe/copy", 6);
    std::string id = store->createMultipartUpload("m");
    auto part = store->uploadPart("m", id, 1, bytesOf("part"));
    f.server.failNextWithin200(1, code);
    EXPECT_EQ(store->completeMultipartUpload("m", id, {part}).size, 4);
    EXPECT_EQ(store->get("m"), bytesOf("part"));
  }
  // Every attempt failing: the last answer's fault, with its 200.
  f.server.failNextWithin200(4, "InternalError");
  auto busy = failureOf([&] { store->copy("a", "c", 6); });
  EXPECT_EQ(busy.className(), std::string("StoreUnavailable"));
  EXPECT_EQ(busy.status(), 200);
  EXPECT_EQ(busy.code(), "InternalError");
  // Another code in a 200 is final at once.
  int before = f.server.requestCount();
  f.server.failNextWithin200(1, "InvalidRequest");
  auto refused = failureOf([&] { store->copy("a", "c", 6); });
  EXPECT_EQ(refused.className(), std::string("StoreException"));
  EXPECT_EQ(refused.status(), 200);
  EXPECT_EQ(refused.code(), "InvalidRequest");
  EXPECT_EQ(f.server.requestCount() - before, 1);
  EXPECT_EQ(store->head("c"), std::nullopt);
}

TEST(S3Store, AMultiObjectDeleteCarriesTheDigestS3Requires) {
  S3Fixture f;
  auto store = f.open();
  store->put("x", bytesOf("1"));
  const std::string xml = "<Delete><Object><Key>x</Key></Object></Delete>";
  // Goes round deleteMany with a raw request, so that the digest header can be missing or wrong.
  // Content-MD5 is the Base64 of the 16 raw bytes, not of the hex text; a well-formed digest of
  // another body gives BadDigest.
  auto request = [&](std::optional<std::string> md5Header) {
    S3ObjectStore::RequestOptions options;
    options.query = {{"delete", ""}};
    options.headers["content-type"] = "application/xml";
    if (md5Header) options.headers["content-md5"] = *md5Header;
    options.body = asBytes(xml);
    return failureOf([&] { store->send("POST", options); });
  };
  EXPECT_EQ(request(std::nullopt).code(), "InvalidRequest");
  EXPECT_EQ(request(base64Encode(md5(asBytes("other")))).code(), "BadDigest");
  EXPECT_NE(store->head("x"), std::nullopt);
  store->deleteMany({"x"});
  EXPECT_EQ(store->head("x"), std::nullopt);
}

TEST(S3Store, PartAndUploadListingsAreReadPageByPage) {
  S3Fixture f;
  auto store = f.open();
  f.server.setListingPageSize(2);
  std::string id = store->createMultipartUpload("files/a");
  // Parts go up out of order, and each has as many bytes as its number, so a size listed with the
  // wrong part would show. Five parts in pages of two take three requests.
  for (int part : {4, 1, 5, 3, 2})
    store->uploadPart("files/a", id, part, bytesOf(std::string(static_cast<size_t>(part), 'p')));
  int before = f.server.requestCount();
  auto parts = store->listParts("files/a", id);
  EXPECT_EQ(f.server.requestCount() - before, 3);
  ASSERT_EQ(parts.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(parts[static_cast<size_t>(i)].partNumber, i + 1);
    EXPECT_EQ(parts[static_cast<size_t>(i)].size, i + 1);
  }
  std::set<std::string> ids{id};
  // Two uploads share the key files/b. Sorted by key, the pages are a and b, b and c, then d, so
  // the pair falls across a page break: going on from the key alone would lose the second one, and
  // the upload ID has to be passed on as well.
  for (const char* key : {"files/b", "files/b", "files/c", "files/d"})
    ids.insert(store->createMultipartUpload(key));
  store->createMultipartUpload("other/e");
  before = f.server.requestCount();
  auto uploads = store->listMultipartUploads("files/");
  EXPECT_EQ(f.server.requestCount() - before, 3);
  std::set<std::string> listed;
  for (const auto& upload : uploads)
    listed.insert(upload.uploadId);
  EXPECT_EQ(uploads.size(), 5u);
  EXPECT_EQ(listed, ids);
}

TEST(S3Store, PagedUploadReportsProgressInSlices) {
  S3Fixture f;
  auto store = f.open();
  std::vector<int64_t> sent;
  // A body of 1000 bytes goes out without progress calls. For the large one each call reports a
  // slice, not a running total: 307200 bytes in slices of at most 65536 need at least five.
  store->putWithSignal("small", Bytes(1000, 1), nullptr, [&](int64_t n) { sent.push_back(n); });
  EXPECT_TRUE(sent.empty());
  Bytes big(300 * 1024, 2);
  store->putWithSignal("big", big, nullptr, [&](int64_t n) { sent.push_back(n); });
  int64_t total = 0;
  for (auto n : sent) {
    EXPECT_LE(n, 65'536);
    total += n;
  }
  EXPECT_EQ(total, static_cast<int64_t>(big.size()));
  EXPECT_GE(sent.size(), 5u);
  EXPECT_EQ(store->get("big"), big);
  // The signal is raised before the call, so nothing may be stored.
  AbortSignal abort;
  abort.abort();
  EXPECT_THROW(store->putWithSignal("aborted", big, &abort, nullptr), WriteAborted);
  EXPECT_EQ(store->head("aborted"), std::nullopt);
}

TEST(S3Store, ManyDeletesGoInBatches) {
  S3Fixture f;
  auto store = f.open();
  std::vector<std::string> keys;
  for (int i = 0; i < 2500; ++i)
    keys.push_back("k/" + std::to_string(i));
  int before = f.server.requestCount();
  // S3 takes at most 1000 keys in one delete, so 2500 go as 1000, 1000 and 500. None of them
  // exists, which S3 doesn't count as an error.
  store->deleteMany(keys);
  EXPECT_EQ(f.server.requestCount() - before, 3);
}

TEST(S3Store, ABodyOnAHeadRequestIsRefusedUnsigned) {
  S3Fixture f;
  auto store = f.open();
  int before = f.server.requestCount();
  Bytes body = bytesOf("never sent");
  EXPECT_THROW(store->send("HEAD", {.key = "k", .body = body}), StoreException);
  EXPECT_EQ(f.server.requestCount(), before);
}

TEST(S3Store, MultipartListingsAndPartCopy) {
  S3Fixture f;
  auto store = f.open();
  std::string id = store->createMultipartUpload("files/a");
  store->uploadPart("files/a", id, 5, bytesOf("five"));
  store->uploadPart("files/a", id, 2, bytesOf("two"));
  auto parts = store->listParts("files/a", id);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].partNumber, 2);
  EXPECT_EQ(parts[1].size, 4);
  store->createMultipartUpload("other/b");
  auto pending = store->listMultipartUploads("files/");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].uploadId, id);
  try {
    store->listParts("files/a", "unknown");
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.code(), "NoSuchUpload");
  }
  store->put("files/src", bytesOf("source bytes"));
  store->probePartCopy("files/src", "probe/copy", 12);
  EXPECT_THROW(store->probePartCopy("files/none", "probe/copy", 12), StoreException);
  // A part copy needs a multipart upload around it. Neither the probe that worked nor the one that
  // failed may leave it open.
  EXPECT_EQ(store->listMultipartUploads("probe/").size(), 0u);
}

// The stand-in of large-transfer measurements: a repeating object goes out over HTTP laid end to end,
// whole and in ranges across its unit, and parts it keeps no bytes of still complete to their size.
TEST(S3Store, StandInServesRepeatingObjectsAndKeepsLargePartsAsSizes) {
  // A part of more than four bytes is kept as a size alone: the first part below has 10 bytes and
  // loses them, the second has exactly 4. Both count towards the 14, but the finished object can't
  // be read.
  S3Fixture f(S3StandIn::Options{.partBytesKeptUpTo = 4});
  auto store = f.open();
  f.server.store().putRepeating("files/r/original", bytesOf("0123456789"), 35);
  const std::string whole = "01234567890123456789012345678901234";
  EXPECT_EQ(store->get("files/r/original"), bytesOf(whole));
  // Ends are inclusive, so 8 to 21 is 14 bytes and crosses the unit's ends at 10 and 20. An end of
  // 99 is cut to the last byte, 34, which leaves five.
  EXPECT_EQ(store->get("files/r/original", 8, 21), bytesOf(whole.substr(8, 14)));
  EXPECT_EQ(store->get("files/r/original", 30, 99), bytesOf(whole.substr(30)));
  EXPECT_EQ(store->head("files/r/original")->size, 35);

  std::string id = store->createMultipartUpload("files/a");
  auto p1 = store->uploadPart("files/a", id, 1, bytesOf("large part"));
  auto p2 = store->uploadPart("files/a", id, 2, bytesOf("more"));
  EXPECT_EQ(store->completeMultipartUpload("files/a", id, {p1, p2}).size, 14);
  EXPECT_EQ(store->head("files/a")->size, 14);
  EXPECT_THROW(store->get("files/a"), StoreException);
}

TEST(S3Store, LostCompletionAnswerIsRecognisedByTheMultipartEtag) {
  S3Fixture f;
  auto store = f.open();
  std::string id = store->createMultipartUpload("files/c");
  auto p1 = store->uploadPart("files/c", id, 1, Bytes(5 * 1024 * 1024, 3));
  auto p2 = store->uploadPart("files/c", id, 2, bytesOf("end"));
  f.server.loseNextAnswer();
  // The parts are handed over in reverse, though S3 wants them ascending. With the answer lost, a
  // repeat finds the upload already closed; the finished object's ETag ends in the number of
  // parts, here -2, and lets the store know it as its own.
  auto info = store->completeMultipartUpload("files/c", id, {p2, p1});
  EXPECT_TRUE(normalizeEtag(*info.etag).ends_with("-2"));
}

TEST(S3Store, BucketPoliciesAndUnsignedReads) {
  S3Fixture f;
  auto store = f.open();
  EXPECT_EQ(store->getBucketPolicy(), std::nullopt);
  std::string policy = R"({"Statement":[{"Effect":"Allow","Resource":"arn:aws:s3:::photos/links/*"}]})";
  store->putBucketPolicy(policy);
  EXPECT_EQ(store->getBucketPolicy(), policy);
  store->put("links/x/page", bytesOf("<html>"));
  store->put("files/secret", bytesOf("no"));
  auto base = store->publicBaseUrls().back();
  EXPECT_EQ(store->anonymousGet(base + "/links/x/page").status, 200);
  EXPECT_EQ(store->anonymousGet(base + "/files/secret").status, 403);
  store->deleteBucketPolicy();
  EXPECT_EQ(store->anonymousGet(base + "/links/x/page").status, 403);
  // The policy is gone by now, so the 200 below comes from the object's own public flag, the last
  // argument.
  store->putLinkObject("links/x/pub", bytesOf("hi"), "no-cache", "text/plain", true);
  auto pub = store->anonymousGet(base + "/links/x/pub");
  EXPECT_EQ(pub.status, 200);
  EXPECT_EQ(pub.headers["cache-control"], "no-cache");
  // No answer at all comes back as status 0, not as an exception.
  EXPECT_EQ(store->anonymousGet("http://127.0.0.1:1/nothing").status, 0);
}

// A browser's unsigned reads of a public object: ranges as S3 answers them, and the bytes the same
// whichever part is asked for.
TEST(S3Store, UnsignedReadsAnswerRangesOfAPublicObject) {
  S3Fixture f;
  auto store = f.open();
  store->putLinkObject("links/x/clip", bytesOf("0123456789"), "no-cache", "video/mp4", true);
  httplib::Client client(f.server.endpoint());
  const std::string path = "/" + f.server.options().bucket + "/links/x/clip";
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string contentRange;
  };
  // An empty string stands for no Range header. An open end and a suffix of three both give bytes
  // 7 to 9, an end past the object is cut to byte 9, and a start at 10, the size itself, gives 416
  // with just the size in Content-Range.
  for (const Case& c :
       {Case{"", 200, "0123456789", ""}, Case{"bytes=2-4", 206, "234", "bytes 2-4/10"},
        Case{"bytes=7-", 206, "789", "bytes 7-9/10"}, Case{"bytes=-3", 206, "789", "bytes 7-9/10"},
        Case{"bytes=8-99", 206, "89", "bytes 8-9/10"}, Case{"bytes=10-", 416, "", "bytes */10"}}) {
    httplib::Headers headers;
    if (*c.range) headers.emplace("Range", c.range);
    auto res = client.Get(path, headers);
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    if (c.status != 416) EXPECT_EQ(res->body, c.body) << c.range;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    if (c.status != 416) EXPECT_EQ(res->get_header_value("Content-Type"), "video/mp4") << c.range;
  }
  auto head = client.Head(path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");
  // A reader without the right to list gets 403 for a missing key, so the answer doesn't tell
  // whether the key exists.
  EXPECT_EQ(client.Get("/" + f.server.options().bucket + "/links/x/none")->status, 403);
}

TEST(S3Store, BrowserPostPolicyUpload) {
  S3Fixture f;
  auto store = f.open();
  auto policy = store->createPostPolicy(f.clock.nowMs() + 3'600'000, "inbox/l1/", 100);
  auto base = store->publicBaseUrls().back();
  FormFields fields = {{"key", "inbox/l1/c1"}};
  for (const auto& field : policy.fields)
    fields.push_back(field);
  EXPECT_EQ(store->anonymousPost(base, fields, bytesOf("contribution")).status, 204);
  EXPECT_EQ(store->get("inbox/l1/c1"), bytesOf("contribution"));
  // The policy allows 100 bytes, so 101 break its size range and give 400. A key outside the
  // signed prefix, set through fields[0], gives 403.
  EXPECT_EQ(store->anonymousPost(base, fields, Bytes(101, 1)).status, 400);
  fields[0].second = "links/evil";
  EXPECT_EQ(store->anonymousPost(base, fields, bytesOf("x")).status, 403);
  EXPECT_THROW(store->createPostPolicy(0, "links/", 1), StoreException);
}

TEST(S3Store, PresignedPutIsAcceptedByTheServer) {
  S3Fixture f;
  auto store = f.open();
  auto presigned = store->presign("files/p");
  EXPECT_EQ(presigned.toString(), "PresignedRequest(PUT, <redacted>)");
  // This client is given no keys, so the URL alone has to carry the right to write. That is also
  // why the text form above leaves the URL out.
  HttpClient client(f.clock);
  HttpRequest request;
  request.method = "PUT";
  request.url = presigned.url;
  Bytes body = bytesOf("presigned body");
  request.body = body;
  EXPECT_EQ(client.send(request).status, 200);
  EXPECT_EQ(store->get("files/p"), body);
  // Swaps the last character for 0, or for 1 if it is 0 already, so the URL differs whatever the
  // signature was.
  request.url = presigned.url.substr(0, presigned.url.size() - 1) + (presigned.url.back() == '0' ? "1" : "0");
  EXPECT_EQ(client.send(request).status, 403);
}

TEST(S3Store, ProbeGivesTheRightVerdict) {
  S3Fixture strict;
  // The configuration claims no conditions, yet the probe reports them: the verdict comes from
  // trying the server, not from the settings. The probe's own objects must be gone afterwards.
  auto probe = strict.open(false)->probe();
  EXPECT_TRUE(probe.ok);
  EXPECT_TRUE(probe.supportsIfNoneMatch);
  EXPECT_TRUE(probe.supportsIfMatch);
  EXPECT_EQ(probe.message, "bucket reachable, conditional writes supported");
  EXPECT_TRUE(strict.server.store().list("probe/").objects.empty());

  S3Fixture lax(S3StandIn::Options{.conditionalWrites = false});
  auto refused = lax.open()->probe();
  EXPECT_TRUE(refused.ok);
  EXPECT_FALSE(refused.supportsIfNoneMatch);
  EXPECT_FALSE(refused.supportsIfMatch);
  EXPECT_EQ(refused.message, "provider rejects If-None-Match; provider rejects If-Match");

  S3Fixture wrongKeys;
  // With an access key the server doesn't know, the probe reports the failed listing in its result
  // instead of throwing.
  auto config = wrongKeys.config().copyWith("SOMEONEELSE");
  auto denied = S3ObjectStore(config, S3ObjectStore::Options{.clock = &wrongKeys.clock}).probe();
  EXPECT_FALSE(denied.ok);
  EXPECT_FALSE(denied.canList);
  EXPECT_NE(denied.message.find("listing failed: "), std::string::npos);
}

TEST(S3Store, ProbeOfS3rverFindsItIgnoresConditions) {
  if (!ombrel::testing::S3rverLauncher::available()) GTEST_SKIP() << "s3rver is not installed";
  ombrel::testing::S3rverLauncher s3rver;
  S3Config config(*parseUrl(s3rver.endpoint()), "us-east-1", s3rver.bucket(),
                  ombrel::testing::S3rverLauncher::kAccessKey, ombrel::testing::S3rverLauncher::kSecretKey);
  auto probe = S3ObjectStore(config).probe();
  EXPECT_TRUE(probe.ok) << probe.toString();
  EXPECT_FALSE(probe.supportsIfNoneMatch);
  EXPECT_FALSE(probe.supportsIfMatch);
  // Ignoring is not rejecting: here a conditional write goes through, so a success status proves
  // nothing and the probe has to notice that the condition had no effect.
  EXPECT_EQ(probe.message, "provider ignores If-None-Match; provider ignores If-Match");
}

TEST(S3Store, CreateBucketOfAnExistingBucket) {
  S3Fixture f;
  EXPECT_FALSE(f.open()->createBucket());
}

// The processors a thread of this process may run on.
std::set<int> processorsOf(pid_t thread) {
  // Linux keeps affinity per thread, and 0 stands for the calling one. EXPECT doesn't stop on
  // failure, so a failed query leaves the zeroed set and returns no processors.
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(thread, sizeof set, &set), 0);
  std::set<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
  return cpus;
}

TEST(S3Store, StandInServesFromTheProcessorsAskedFor) {
  const std::set<int> own = processorsOf(0);
  // Taken from the allowed set, as a thread can't be pinned to a processor outside it.
  const int cpu = *own.rbegin();
  S3Fixture f(S3StandIn::Options{.cpus = {cpu}});
  auto store = f.open();
  store->put("k", bytesOf("x"));
  EXPECT_EQ(store->get("k"), bytesOf("x"));
  EXPECT_EQ(processorsOf(0), own);
  int serving = 0;
  // Each thread of the process has a directory here, named by its thread ID, with its name in
  // comm. Linux cuts names to 15 characters, so test-server fits whole.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "test-server") continue;
    ++serving;
    EXPECT_EQ(processorsOf(std::stoi(task.path().filename())), std::set<int>{cpu});
  }
  EXPECT_GT(serving, 1);  // the listen loop and its workers
}

}  // namespace
}  // namespace ombrel::storage
