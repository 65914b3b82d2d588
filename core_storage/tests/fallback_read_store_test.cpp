/*
 * Checks how FallbackReadStore moves reads between a primary and a copy, using in-memory stores
 * wrapped so that reads fail or streams break on demand. The tests seed and inspect the inner
 * stores directly, which bypasses the injected failures and the read counter, and then read
 * through the fallback store. Which store answered is told from the bytes, the front of the read
 * order and the fallback counter. A fake clock drives the time a failed primary rests, so no test
 * waits.
 */
#include "core_storage/src/common/fallback_read_store.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/public_access.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "testing/src/fake_clock.h"

namespace ombrel::storage {
namespace {

// A memory store whose reads can be made to fail, and whose streams can break after some bytes.
class FlakyStore final : public ObjectStore {
 public:
  // Runs at the start of get, getObject, openRead and head when set; a read fails because this
  // throws. Writes never call it, so they still work while reads are down.
  std::function<void()> failRead;
  // Counted from the start of the requested range, not of the object, because openRead cuts the
  // range out before wrapping it.
  std::optional<int64_t> breakStreamAfter;
  int reads = 0;
  MemoryObjectStore inner;

  Bytes get(const std::string& k, std::optional<int64_t> s, std::optional<int64_t> e) override {
    fail();
    return inner.get(k, s, e);
  }
  ObjectData getObject(const std::string& k, std::optional<int64_t> s, std::optional<int64_t> e) override {
    fail();
    return inner.getObject(k, s, e);
  }
  std::unique_ptr<ByteStream> openRead(const std::string& k, std::optional<int64_t> s,
                                       std::optional<int64_t> e) override {
    fail();
    Bytes bytes = inner.get(k, s, e);
    if (breakStreamAfter) return std::make_unique<Breaking>(std::move(bytes), *breakStreamAfter);
    return std::make_unique<BytesStream>(std::move(bytes), 1 << 20);
  }
  std::optional<ObjectInfo> head(const std::string& k) override {
    fail();
    return inner.head(k);
  }
  ObjectInfo put(const std::string& k, ByteView b, const PutOptions& o) override {
    return inner.put(k, b, o);
  }
  ObjectInfo copy(const std::string& a, const std::string& b, int64_t n, bool p) override {
    return inner.copy(a, b, n, p);
  }
  void deleteObject(const std::string& k) override { inner.deleteObject(k); }
  void deleteMany(const std::vector<std::string>& k) override { inner.deleteMany(k); }
  ListPage list(const std::string& p, const ListOptions& o) override { return inner.list(p, o); }
  std::string createMultipartUpload(const std::string& k) override { return inner.createMultipartUpload(k); }
  PartEtag uploadPart(const std::string& k, const std::string& u, int n, ByteView b) override {
    return inner.uploadPart(k, u, n, b);
  }
  ObjectInfo completeMultipartUpload(const std::string& k, const std::string& u,
                                     const std::vector<PartEtag>& p) override {
    return inner.completeMultipartUpload(k, u, p);
  }
  void abortMultipartUpload(const std::string& k, const std::string& u) override {
    inner.abortMultipartUpload(k, u);
  }

 private:
  class Breaking final : public ByteStream {
   public:
    Breaking(Bytes bytes, int64_t after) : bytes_(std::move(bytes)), after_(after) {}
    // Gives chunks of at most 1 MiB until after_ bytes are out, then throws. With after_ at 5 MiB,
    // five calls succeed and the sixth throws. The end is tested first, so a body exactly after_
    // bytes long finishes normally.
    std::optional<Bytes> next() override {
      if (offset_ >= static_cast<int64_t>(bytes_.size())) return std::nullopt;
      if (offset_ >= after_) throw StoreNetworkFailure("body read failed (read)");
      int64_t n = std::min<int64_t>(after_ - offset_, 1 << 20);
      Bytes out(bytes_.begin() + offset_, bytes_.begin() + offset_ + n);
      offset_ += n;
      return out;
    }

   private:
    Bytes bytes_;
    int64_t after_;
    int64_t offset_ = 0;
  };
  void fail() {
    // Counted before the failure is thrown, so a count of 0 proves that the store was never asked.
    ++reads;
    if (failRead) failRead();
  }
};

// The store is declared last because its initializer refers to the members above it. Its callback
// also captures this, so a fixture must stay where it was built.
struct FallbackFixture {
  ombrel::testing::FakeClock clock;
  FlakyStore primary, copy;
  int fallbackReads = 0;
  FallbackReadStore store{primary, {&copy}, [this] { ++fallbackReads; }, 60'000, clock};
};

TEST(FallbackReadStore, MissingOnThePrimaryIsReadFromACopyWithoutResting) {
  FallbackFixture f;
  f.copy.inner.put("k", toBytes("copy"));
  EXPECT_EQ(f.store.get("k"), toBytes("copy"));
  EXPECT_EQ(f.fallbackReads, 1);
  // A missing object is no outage: the primary stays first in the order although the copy served
  // the read.
  EXPECT_EQ(f.store.readOrder().front(), &f.primary);
  EXPECT_EQ(f.store.head("none"), std::nullopt);
  EXPECT_THROW(f.store.get("none"), ObjectNotFound);
}

TEST(FallbackReadStore, AnOutageRestsThePrimaryUntilItAnswersAgain) {
  FallbackFixture f;
  f.primary.inner.put("k", toBytes("p"));
  f.copy.inner.put("k", toBytes("c"));
  f.primary.failRead = [] { throw StoreUnavailable("the server asked to try again", 503); };
  EXPECT_EQ(f.store.get("k"), toBytes("c"));
  EXPECT_EQ(f.store.readOrder().front(), &f.copy);
  f.primary.failRead = nullptr;
  // The copy now leads the order but fails, so the read goes on to the resting primary. Its answer
  // ends the rest at once, with the clock not moved.
  f.copy.failRead = [] { throw StoreNetworkFailure("request failed (connection)"); };
  EXPECT_EQ(f.store.get("k"), toBytes("p"));
  EXPECT_EQ(f.store.readOrder().front(), &f.primary);
  f.primary.failRead = [] { throw StoreUnavailable("the server asked to try again", 503); };
  f.copy.failRead = nullptr;
  f.copy.inner.deleteObject("k");
  // The copy lacks the key, but the primary could not be asked, so absence is unproven. The outage
  // is thrown instead of reporting the object as missing.
  EXPECT_THROW(f.store.head("k"), StoreUnavailable);
  // One millisecond past the 60,000 ms rest. Time alone puts the primary back in front, even
  // though its reads would still fail.
  f.clock.advance(std::chrono::milliseconds(60'001));
  EXPECT_EQ(f.store.readOrder().front(), &f.primary);
}

TEST(FallbackReadStore, OtherErrorsEndTheReadAndWritesGoToThePrimaryAlone) {
  FallbackFixture f;
  f.copy.inner.put("k", toBytes("c"));
  f.primary.failRead = [] { throw preconditionFailed(); };
  EXPECT_THROW(f.store.get("k"), PreconditionFailed);
  // An answer such as a failed precondition is final, so the copy is not tried.
  EXPECT_EQ(f.copy.reads, 0);
  f.store.put("w", toBytes("x"));
  f.store.deleteObject("k");
  EXPECT_TRUE(f.primary.inner.head("w"));
  EXPECT_FALSE(f.copy.inner.head("w"));
  EXPECT_TRUE(f.copy.inner.head("k"));
}

TEST(FallbackReadStore, ABrokenStreamResumesOnACopyWhereItBroke) {
  FallbackFixture f;
  Bytes big(20 << 20);
  // 251 does not divide the 1 MiB chunk size, so resuming a whole chunk too early or too late
  // would give different bytes.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i % 251);
  f.primary.inner.put("big", big);
  f.copy.inner.put("big", big);
  // The read starts at byte 3 and breaks after 5,242,880 bytes, so the copy has to continue at
  // byte 5,242,883 of the object.
  f.primary.breakStreamAfter = 5 << 20;
  auto stream = f.store.openRead("big", 3);
  Bytes got;
  while (auto chunk = stream->next())
    got.insert(got.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(got, Bytes(big.begin() + 3, big.end()));
  EXPECT_EQ(f.fallbackReads, 1);

  f.primary.breakStreamAfter.reset();
  f.copy.breakStreamAfter = 1;
  f.primary.failRead = [] { throw StoreUnavailable("down", 503); };
  // The resting primary is asked last: the copy's stream breaks and the primary resumes it.
  auto resumed = f.store.openRead("big");
  // Cleared before the loop, because the copy's stream breaks only while it is drained, one byte
  // in, and the primary must be able to answer by then.
  f.primary.failRead = nullptr;
  Bytes whole;
  while (auto chunk = resumed->next())
    whole.insert(whole.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(whole, big);
}

TEST(FallbackReadStore, PublishesThroughItsPrimaryOnly) {
  FallbackFixture f;
  EXPECT_EQ(publicAccessOf(f.store), nullptr);  // the primary cannot publish
  // Both stores can publish here, so the result shows that the primary is the one chosen. The
  // casts are needed to compare the addresses of the PublicAccess bases.
  MemoryObjectStore publishing, copy;
  FallbackReadStore store{publishing, {&copy}};
  EXPECT_EQ(publicAccessOf(store), static_cast<PublicAccess*>(&publishing));
  EXPECT_EQ(publicAccessOf(copy), static_cast<PublicAccess*>(&copy));
}

}  // namespace
}  // namespace ombrel::storage
