/*
 * Pins down the behaviour of MemoryObjectStore that other tests can lean on when it stands in for
 * an S3 store. Most tests build their own store, write small objects and check bytes, ETags, error
 * types and statuses. Later ones cover streamed and multipart writes, objects kept as a repeated
 * unit, and unsigned access by URL, bucket policy or signed form. Many steps build on the state
 * left by earlier ones in the same test, such as call counts, upload ids and the policy in force,
 * so their order matters.
 */
#include "core_storage/src/memory/memory_object_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_base/src/base64.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/s3/multipart_etag.h"
#include "core_storage/tests/store_test_values.h"
#include "testing/src/chunk_stream.h"
#include "testing/src/fake_clock.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::ChunkStream;

TEST(MemoryStore, ConditionalWrites) {
  MemoryObjectStore none(MemoryObjectStore::Options{.supportsConditionalWrites = false});
  // A store without conditional writes refuses the condition instead of ignoring it. Nothing is
  // written, as the head below confirms.
  EXPECT_THROW(none.put("k", bytesOf("x"), {.ifNoneMatch = true}), UnsupportedCondition);
  EXPECT_EQ(none.head("k"), std::nullopt);
  MemoryObjectStore createOnly(
      MemoryObjectStore::Options{.supportsConditionalWrites = true, .supportsIfMatch = false});
  createOnly.put("k", bytesOf("x"), {.ifNoneMatch = true});
  // The ETag would not match either, but the error is UnsupportedCondition and not
  // PreconditionFailed: support is decided before any comparison.
  EXPECT_THROW(createOnly.put("k", bytesOf("y"), {.ifMatch = "x"}), UnsupportedCondition);
  EXPECT_FALSE(createOnly.capabilities().replace);

  MemoryObjectStore store;
  auto first = store.put("k", bytesOf("one"), {.ifNoneMatch = true});
  EXPECT_EQ(first.etag, "\"" + md5Hex(bytesOf("one")) + "\"");
  try {
    store.put("k", bytesOf("two"), {.ifNoneMatch = true});
    // Reached only if the second create wrongly succeeds; FAIL then leaves the test.
    FAIL();
  } catch (const PreconditionFailed& e) {
    EXPECT_EQ(e.status(), 412);
  }
  std::string bare = normalizeEtag(*first.etag);
  // The condition accepts an ETag without its quotes. This write changes the content, so the same
  // value is stale on the next line and must be refused.
  store.put("k", bytesOf("two"), {.ifMatch = bare});
  EXPECT_THROW(store.put("k", bytesOf("three"), {.ifMatch = bare}), PreconditionFailed);
  auto current = store.head("k");
  // A weak-validator prefix is tolerated too: the ETag behind W/ is compared as usual.
  store.put("k", bytesOf("three"), {.ifMatch = "W/" + *current->etag});
  EXPECT_EQ(store.get("k"), bytesOf("three"));
  EXPECT_EQ(store.put("e", {}).etag, "\"d41d8cd98f00b204e9800998ecf8427e\"");
}

TEST(MemoryStore, ReadsAndRanges) {
  MemoryObjectStore store;
  Bytes ten = bytesOf("0123456789");
  store.put("k", ten);
  // The end is inclusive and is cut to the object: 2 to 100 of ten bytes gives bytes 2 to 9. A
  // start equal to the size, as on the next line, selects nothing and throws.
  EXPECT_EQ(store.get("k", 2, 100), bytesOf("23456789"));
  EXPECT_THROW(store.get("k", 10), StoreException);
  EXPECT_EQ(store.getObject("k", 2, 4).info.size, 3);
  EXPECT_THROW(store.get("missing"), ObjectNotFound);
  store.put("empty", {});
  // An empty object has no byte 0, so even the smallest range fails, while an unranged openRead
  // below simply ends at once.
  EXPECT_THROW(store.get("empty", 0, 0), StoreException);

  store.put("big", Bytes(150'000, 7));
  auto stream = store.openRead("big");
  std::vector<size_t> sizes;
  while (auto chunk = stream->next())
    sizes.push_back(chunk->size());
  // Streams come in 64 KiB chunks with a shorter last one: 150,000 = 2 * 65,536 + 18,928.
  EXPECT_EQ(sizes, (std::vector<size_t>{65'536, 65'536, 18'928}));
  EXPECT_EQ(store.openRead("empty")->next(), std::nullopt);
}

TEST(MemoryStore, ListingPagesAndPrefixes) {
  MemoryObjectStore store;
  for (auto key : {"a/1", "a/b/2", "a/b/3", "a/c", "z"})
    store.put(key, bytesOf("x"));
  auto all = store.list("a/", {.delimiter = "/"});
  ASSERT_EQ(all.objects.size(), 2u);
  EXPECT_EQ(all.objects[1].key, "a/c");
  EXPECT_EQ(all.commonPrefixes, (std::vector<std::string>{"a/b/"}));
  // A common prefix takes a place in the page like an object, so "a/1" and "a/b/" fill it. The
  // cursor is the last key folded into the prefix, "a/b/3", and so the second page does not report
  // "a/b/" again.
  auto first = store.list("a/", {.maxKeys = 2, .delimiter = "/"});
  EXPECT_TRUE(first.truncated);
  EXPECT_EQ(first.nextStartAfter, "a/b/3");
  auto second = store.list("a/", {.startAfter = first.nextStartAfter, .maxKeys = 2, .delimiter = "/"});
  ASSERT_EQ(second.objects.size(), 1u);
  EXPECT_EQ(second.objects[0].key, "a/c");
  EXPECT_FALSE(second.truncated);
  // The cursor need not be an existing key: "a/bb" sorts after "a/b/3" and before "a/c".
  EXPECT_EQ(store.list("a/", {.startAfter = "a/bb"}).objects.front().key, "a/c");

  MemoryObjectStore thousand;
  for (int i = 0; i < 1000; ++i)
    thousand.put("k" + std::to_string(1000 + i), {});
  // A listing that ends exactly with the last key is complete; truncated means that more keys
  // follow.
  EXPECT_FALSE(thousand.list("").truncated);
}

// Paging through common prefixes one or two at a time gives each prefix once, in order, and the objects
// between them, whatever the page size.
TEST(MemoryStore, PagingThroughManyCommonPrefixesGivesEachOnce) {
  MemoryObjectStore store;
  // Chosen for edge cases of ordering: "c0" sorts right after everything under "c/", since '0'
  // follows '/' in ASCII, and "d/" is a real key that is itself folded into the prefix "d/".
  for (auto key : {"a", "b/1", "b/2", "b/x/3", "c/1", "c0", "d/", "d/9", "e"})
    store.put(key, bytesOf("x"));
  const std::vector<std::string> whole = {"a", "b/", "c/", "c0", "d/", "e"};
  for (int pageSize : {1, 2, 3, 1000}) {
    SCOPED_TRACE(pageSize);
    std::vector<std::string> seen;
    std::optional<std::string> after;
    // The bound stops a cursor that fails to advance from looping forever. Six entries need at
    // most six pages, so twenty is ample.
    for (int pages = 0; pages < 20; ++pages) {
      auto page = store.list("", {.startAfter = after, .maxKeys = pageSize, .delimiter = "/"});
      // S3 gives objects and prefixes in one key order; merge them back for the comparison.
      std::vector<std::string> entries = page.commonPrefixes;
      for (const auto& object : page.objects)
        entries.push_back(object.key);
      std::sort(entries.begin(), entries.end());
      seen.insert(seen.end(), entries.begin(), entries.end());
      if (!page.truncated) break;
      // Without a cursor the next request would start again from the first key.
      ASSERT_TRUE(page.nextStartAfter);
      after = page.nextStartAfter;
    }
    EXPECT_EQ(seen, whole);
  }
  EXPECT_EQ(store.list("b/", {.delimiter = "/"}).commonPrefixes, (std::vector<std::string>{"b/x/"}));
  // Starting inside a prefix does not hide it: "b/2" and "b/x/3" are still to come, so "b/" is
  // listed.
  EXPECT_EQ(store.list("", {.startAfter = "b/1", .delimiter = "/"}).commonPrefixes,
            (std::vector<std::string>{"b/", "c/", "d/"}));
}

TEST(MemoryStore, CopyDeleteAndCounts) {
  MemoryObjectStore store;
  store.put("src", bytesOf("data"), {.contentType = "text/plain"});
  EXPECT_THROW(store.copy("missing", "t", 0), ObjectNotFound);
  // With the last argument true, a copy into "files/" is refused, while the same copy into
  // "links/" goes through.
  EXPECT_THROW(store.copy("src", "files/t", 4, true), StoreException);
  auto copied = store.copy("src", "links/t", 4, true);
  EXPECT_EQ(copied.size, 4);
  // Deleting a key that does not exist, or an empty list of keys, is not an error.
  store.deleteObject("nothing");
  store.deleteMany({});
  store.deleteMany({"src", "nothing"});
  EXPECT_EQ(store.head("src"), std::nullopt);
  EXPECT_THROW(store.put("", {}), StoreException);
  // Calls are counted even when they throw. The two puts include the one with the empty key, the
  // three copies include both refused ones, and the empty deleteMany counts as well.
  EXPECT_EQ(store.callCount("put"), 2);
  EXPECT_EQ(store.callCount("copy"), 3);
  EXPECT_EQ(store.callCount("deleteMany"), 2);
  EXPECT_EQ(store.space(), std::nullopt);
}

TEST(MemoryStore, StreamedWrites) {
  MemoryObjectStore store;
  store.put("k", bytesOf("old"));
  bool cancelled = false;
  // Builds a body source from fixed chunks. The chunks are held by value, so each opening starts a
  // fresh stream from the first chunk; the offset argument is ignored. All streams share the one
  // cancelled flag.
  auto opener = [&](std::vector<Bytes> chunks) {
    return [&cancelled, chunks](int64_t) { return std::make_unique<ChunkStream>(chunks, &cancelled); };
  };
  int64_t sent = 0;
  auto info = store.putStream("k", 4, opener({bytesOf("ab"), bytesOf("cd")}),
                              {.onSent = [&](int64_t n) { sent += n; }, .ifNoneMatch = true});
  EXPECT_EQ(info.size, 4);
  // The callback adds up its arguments, so this total holds only if onSent reports increments and
  // not a running total.
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(store.get("k"), bytesOf("abcd"));
  // Taken after the successful write. The three failing streams below must change neither this
  // count nor the stored bytes.
  int puts = store.callCount("put");
  try {
    // Four bytes arrive where three were announced. The source still has an owner waiting on it,
    // so the store is expected to cancel it, which the flag shows below.
    store.putStream("k", 3, opener({bytesOf("ab"), bytesOf("cd")}));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "body longer than announced");
  }
  EXPECT_TRUE(cancelled);
  try {
    store.putStream("k", 5, opener({bytesOf("ab")}));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "body shorter than announced");
  }
  AbortSignal abort;
  // The signal is already set before the write begins, so the attempt ends in WriteAborted and the
  // old object survives.
  abort.abort();
  EXPECT_THROW(store.putStream("k", 2, opener({bytesOf("ab")}), {.abort = &abort}), WriteAborted);
  EXPECT_EQ(store.callCount("put"), puts);
  EXPECT_EQ(store.get("k"), bytesOf("abcd"));
}

TEST(MemoryStore, MultipartUploads) {
  MemoryObjectStore store;
  std::string id = store.createMultipartUpload("files/a");
  EXPECT_EQ(id, "upload-1");
  // An upload id is bound to its key, and part numbers run from 1 to 10,000. The three refused
  // calls probe the wrong key and the number just outside each end.
  EXPECT_THROW(store.uploadPart("files/other", id, 1, bytesOf("x")), StoreException);
  EXPECT_THROW(store.uploadPart("files/a", id, 0, bytesOf("x")), StoreException);
  EXPECT_THROW(store.uploadPart("files/a", id, 10'001, bytesOf("x")), StoreException);
  auto p1 = store.uploadPart("files/a", id, 1, bytesOf("one"));
  auto p2 = store.uploadPart("files/a", id, 2, bytesOf("two"));
  // Sending a part number again replaces the earlier part: the listing still has three entries,
  // and the third is 5 bytes long, not 11.
  store.uploadPart("files/a", id, 3, bytesOf("first three"));
  auto p3 = store.uploadPart("files/a", id, 3, bytesOf("three"));
  auto parts = store.listParts("files/a", id);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].size, 5);
  // Parts must be given in ascending order.
  EXPECT_THROW(store.completeMultipartUpload("files/a", id, {p2, p1}), StoreException);
  // The ETag must be passed back exactly as uploadPart returned it; unlike ifMatch on a put, the
  // form without quotes is refused.
  EXPECT_THROW(store.completeMultipartUpload("files/a", id, {{1, normalizeEtag(p1.etag)}}), StoreException);
  // Completion uses just the parts named, and gaps in the numbers are allowed. Part 2 is left out,
  // so the object is "one" plus "three", and the ETag suffix counts the 2 parts used, not the 3
  // uploaded.
  auto info = store.completeMultipartUpload("files/a", id, {p1, p3});
  EXPECT_EQ(store.get("files/a"), bytesOf("onethree"));
  EXPECT_EQ(normalizeEtag(*info.etag), *multipartEtag({p1, p3}));
  EXPECT_TRUE(info.etag->ends_with("-2\""));
  EXPECT_EQ(store.createMultipartUpload("files/b"), "upload-2");
  std::string aborted = store.createMultipartUpload("files/c");
  store.createMultipartUpload("other/d");
  // Aborting goes by the upload id alone: the wrong key still removes the upload for "files/c". An
  // unknown id is ignored.
  store.abortMultipartUpload("whatever", aborted);
  store.abortMultipartUpload("files/c", "unknown");
  auto pending = store.listMultipartUploads("files/");
  // Of the four uploads, one was completed, one aborted, and "other/d" lies outside the prefix,
  // which leaves "files/b".
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].key, "files/b");
  store.probePartCopy("files/a", "x", 8);
  EXPECT_THROW(store.probePartCopy("missing", "x", 8), ObjectNotFound);
}

// Large transfers measured in little memory: a repeating object read in any range is its unit laid end
// to end, and a store that keeps no large parts still completes an upload of them to the right size.
TEST(MemoryStore, RepeatingObjectsAndPartsKeptAsSizes) {
  MemoryObjectStore store;
  const std::string unit = "abcdefg";
  std::string whole;
  while (whole.size() < 50)
    whole += unit;
  // Eight units make 56 bytes, cut back to 50, so the object ends in the middle of a unit: seven
  // full units and one "a".
  whole.resize(50);
  auto info = store.putRepeating("files/r/original", bytesOf(unit), 50);
  EXPECT_EQ(info.size, 50);
  // The ETag is built from the MD5 of the unit and the total size, so the 50 bytes need not be
  // hashed. The number after the dash is a size here, not a part count.
  EXPECT_EQ(info.etag, "\"" + md5Hex(bytesOf(unit)) + "-50\"");
  EXPECT_EQ(store.head("files/r/original")->size, 50);
  EXPECT_EQ(store.list("files/").objects.at(0).size, 50);
  struct Range {
    std::optional<int64_t> start, end;
  };
  // The ranges cover one exact unit, a crossing between units (5 to 9 is "fgabc"), the last byte
  // of a unit, an end beyond the object, and no range at all.
  for (auto [start, end] :
       std::vector<Range>{{0, 6}, {5, 9}, {13, 13}, {45, 100}, {std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(start.value_or(-1)) + "-" + std::to_string(end.value_or(-1)));
    const auto first = static_cast<size_t>(start.value_or(0));
    const auto last = static_cast<size_t>(std::min<int64_t>(end.value_or(49), 49));
    EXPECT_EQ(store.get("files/r/original", start, end), bytesOf(whole.substr(first, last - first + 1)));
  }
  EXPECT_THROW(store.get("files/r/original", 50), StoreException);
  store.copy("files/r/original", "files/r/copy", 50);
  EXPECT_EQ(store.get("files/r/copy"), bytesOf(whole));
  EXPECT_EQ(store.head("files/r/copy")->etag, info.etag);

  // With a limit of 4, the 10-byte part is kept as a size alone, while "tiny", exactly 4 bytes, is
  // still within the limit.
  MemoryObjectStore sink(MemoryObjectStore::Options{.partBytesKeptUpTo = 4});
  std::string id = sink.createMultipartUpload("files/a");
  auto p1 = sink.uploadPart("files/a", id, 1, bytesOf("large part"));
  auto p2 = sink.uploadPart("files/a", id, 2, bytesOf("tiny"));
  // The ETag still comes from the real bytes, so completing the upload gives the usual multipart
  // ETag.
  EXPECT_EQ(p1.etag, "\"" + md5Hex(bytesOf("large part")) + "\"");
  auto parts = sink.listParts("files/a", id);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].size, 10);
  auto done = sink.completeMultipartUpload("files/a", id, {p1, p2});
  EXPECT_EQ(done.size, 14);
  EXPECT_EQ(normalizeEtag(*done.etag), *multipartEtag({p1, p2}));
  try {
    // One part without bytes makes the whole object unreadable, although the size of 14 is known.
    // The store answers 501 and does not invent content.
    sink.get("files/a");
    ADD_FAILURE() << "read bytes that were not kept";
  } catch (const StoreException& error) {
    EXPECT_EQ(error.status(), 501);
  }
  EXPECT_THROW(sink.getShared("files/a"), StoreException);
  // Parts no larger than the limit are kept whole.
  std::string small = sink.createMultipartUpload("files/b");
  auto kept = sink.uploadPart("files/b", small, 1, bytesOf("four"));
  sink.completeMultipartUpload("files/b", small, {kept});
  EXPECT_EQ(sink.get("files/b"), bytesOf("four"));
}

TEST(MemoryStore, UnsignedReadsAndPolicy) {
  MemoryObjectStore store;
  std::string base = MemoryObjectStore::publicBaseUrl();
  store.put("links/pub", bytesOf("p"), {.contentType = "image/jpeg", .publicRead = true});
  store.put("links/priv", bytesOf("q"));
  store.put("files/priv", bytesOf("r"));
  EXPECT_EQ(store.anonymousGet(base + "/links/pub").status, 200);
  EXPECT_EQ(store.anonymousGet(base + "/links/pub").headers.at("content-type"), "image/jpeg");
  EXPECT_EQ(store.anonymousGet(base + "/links/priv").status, 403);
  // Without a policy a missing key looks the same as a private one, 403, so the answer does not
  // reveal whether it exists. Once the policy opens "links/", the same URL gives 404.
  EXPECT_EQ(store.anonymousGet(base + "/links/none").status, 403);
  // Status 0 stands for a URL that this store does not serve, as opposed to a refusal by it.
  EXPECT_EQ(store.anonymousGet("https://elsewhere.invalid/other/x").status, 0);
  EXPECT_EQ(store.anonymousGet(base + "/").status, 403);

  store.putBucketPolicy(R"({"Resource":"arn:aws:s3:::memory/links/*"})");
  // The new policy takes effect late: the next two unsigned reads are still refused and the third
  // one succeeds.
  store.setPolicyLag(2);
  EXPECT_EQ(store.anonymousGet(base + "/links/priv").status, 403);
  EXPECT_EQ(store.anonymousGet(base + "/links/priv").status, 403);
  EXPECT_EQ(store.anonymousGet(base + "/links/priv").status, 200);
  EXPECT_EQ(store.anonymousGet(base + "/links/none").status, 404);
  EXPECT_EQ(store.anonymousGet(base + "/files/priv").status, 403);
  store.deleteBucketPolicy();
  EXPECT_EQ(store.getBucketPolicy(), std::nullopt);

  store.putLinkObject("links/page", bytesOf("<html>"), "no-cache", "text/html", true);
  EXPECT_EQ(store.anonymousGet(base + "/links/page").headers.at("cache-control"), "no-cache");
}

TEST(MemoryStore, AnUnsignedReadCanShareTheStoredBytesInsteadOfCopyingThem) {
  MemoryObjectStore store;
  std::string base = MemoryObjectStore::publicBaseUrl();
  store.put("links/pub", bytesOf("photo"), {.contentType = "image/jpeg", .publicRead = true});
  store.put("links/priv", bytesOf("q"));
  auto shared = store.anonymousGetShared(base + "/links/pub");
  EXPECT_EQ(shared.response.status, 200);
  EXPECT_EQ(shared.response.headers.at("content-type"), "image/jpeg");
  // The bytes travel by shared pointer, so the response body stays empty. The pointer comparison
  // below proves that no copy was made.
  EXPECT_TRUE(shared.response.body.empty());
  ASSERT_TRUE(shared.bytes);
  EXPECT_EQ(shared.bytes.get(), store.getShared("links/pub").first.get());
  EXPECT_EQ(shared.size, 5);
  auto refused = store.anonymousGetShared(base + "/links/priv");
  EXPECT_EQ(refused.response.status, 403);
  EXPECT_FALSE(refused.bytes);

  // A repeating object opened by the policy gives its unit and its whole size; the copying read repeats it.
  store.putBucketPolicy(R"({"Resource":"arn:aws:s3:::memory/links/*"})");
  store.putRepeating("links/big", bytesOf("abc"), 8);
  auto big = store.anonymousGetShared(base + "/links/big");
  ASSERT_TRUE(big.bytes);
  EXPECT_EQ(*big.bytes, bytesOf("abc"));
  // The size, not the length of the shared bytes, says how much to send: 8 bytes from a 3-byte
  // unit are "abc", "abc", "ab".
  EXPECT_EQ(big.size, 8);
  EXPECT_EQ(store.anonymousGet(base + "/links/big").body, bytesOf("abcabcab"));
}

TEST(MemoryStore, BrowserPostPolicies) {
  testing::FakeClock clock;
  MemoryObjectStore store(MemoryObjectStore::Options{.clock = &clock});
  std::string base = MemoryObjectStore::publicBaseUrl();
  // A form policy for a "links/" prefix is refused; the one below, for "inbox/", is granted for an
  // hour.
  EXPECT_THROW(store.createPostPolicy(clock.nowMs() + 60'000, "links/abc/", 1024), StoreException);
  auto policy = store.createPostPolicy(clock.nowMs() + 3'600'000, "inbox/abc/", 1024);
  // Joins a chosen key to the fields issued with the policy. The posts below thus share one signed
  // policy and differ in what each test case changes.
  auto form = [&](std::string key) {
    FormFields fields = {{"key", std::move(key)}};
    for (const auto& field : policy.fields)
      fields.push_back(field);
    return fields;
  };
  // The size limit is inclusive: 1024 bytes pass and 1025 give 400. A key outside the prefix gives
  // 403.
  EXPECT_EQ(store.anonymousPost(base, form("inbox/abc/1"), Bytes(1024, 1)).status, 204);
  EXPECT_EQ(store.get("inbox/abc/1").size(), 1024u);
  EXPECT_EQ(store.anonymousPost(base + "/", form("inbox/abc/2"), Bytes(1025, 1)).status, 400);
  EXPECT_EQ(store.anonymousPost(base, form("inbox/other/3"), Bytes(1, 1)).status, 403);
  auto extra = form("inbox/abc/4");
  // A form field that the policy does not mention is refused, so an uploader cannot make the
  // object public by adding one.
  extra.emplace_back("acl", "public-read");
  EXPECT_EQ(store.anonymousPost(base, extra, Bytes(1, 1)).status, 403);
  auto tampered = form("inbox/abc/5");
  // Swaps in a policy with a far expiry and no conditions but leaves the other fields as issued.
  // They were made for the original policy, so the post is refused.
  for (auto& [name, value] : tampered) {
    if (name == "policy")
      value = base64Encode(asBytes(R"({"expiration":"2999-01-01T00:00:00.000Z","conditions":[]})"));
  }
  EXPECT_EQ(store.anonymousPost(base, tampered, Bytes(1, 1)).status, 403);
  EXPECT_EQ(
      store.anonymousPost("https://ombrel-memory.invalid/elsewhere", form("inbox/abc/6"), Bytes(1, 1)).status,
      404);
  // Two hours pass the one-hour expiry. The form is otherwise correct, so the 403 comes from time
  // alone, and nothing is stored.
  clock.advance(std::chrono::hours(2));
  EXPECT_EQ(store.anonymousPost(base, form("inbox/abc/7"), Bytes(1, 1)).status, 403);
  EXPECT_EQ(store.head("inbox/abc/7"), std::nullopt);
}

TEST(MemoryStore, PolicyCredentialsAreRandomAndNeverPrinted) {
  const S3Config& config = MemoryObjectStore::postConfig();
  EXPECT_GE(config.accessKey().size(), 16u);
  EXPECT_GE(config.secretKey().size(), 32u);
  // The printed form of a configuration can end up in logs or error texts, so neither key may
  // appear anywhere in it.
  EXPECT_EQ(config.toString().find(config.secretKey()), std::string::npos);
  EXPECT_EQ(config.toString().find(config.accessKey()), std::string::npos);
}

}  // namespace
}  // namespace ombrel::storage
