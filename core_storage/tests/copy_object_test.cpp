// Copies between stores: the way chosen from what the target declares, as a table of sizes and
// capabilities over memory stores; the undo of progress and the abort of a failed multipart upload;
// real multipart copies into the S3 stand-in and s3rver; a streamed copy into Apache stopped by its
// caller.

#include "core_storage/src/move/copy_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "testing/src/declared_store.h"
#include "testing/src/held_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/s3rver_launcher.h"
#include "testing/src/store_failure.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::storage::copy_test {
namespace {

using ombrel::testing::DeclaredStore;
using ombrel::testing::DeclaredStreamingStore;

constexpr int64_t kMiB = 1'048'576;
const std::string kKey = "files/f1/original";

// Sizes of zero and below 4099 work too: zero gives an empty result. The same size gives the same
// bytes on each call, so a source and a copy can be compared in full.
Bytes patterned(int64_t size) {
  // A run of 4099 bytes repeated: no part boundary falls on the same bytes twice.
  Bytes bytes(static_cast<size_t>(size));
  // The run is cut to the buffer, or a size under 4099 would be written past its end.
  const size_t run = std::min<size_t>(bytes.size(), 4099);
  for (size_t i = 0; i < run; ++i)
    bytes[i] = static_cast<uint8_t>(i * 31);
  // Each pass copies the part already filled, so the filled length doubles: 4099, 8198, 16396 and
  // so on, and 64 MiB takes 14 passes. Since n is at most filled, source and destination do not
  // overlap, which memcpy needs. The run continues without a seam because filled is a multiple of
  // 4099 at the start of each pass.
  for (size_t filled = run; filled < bytes.size();) {
    const size_t n = std::min(filled, bytes.size() - filled);
    std::memcpy(bytes.data() + filled, bytes.data(), n);
    filled += n;
  }
  return bytes;
}

// Reads from a memory store and writes what it read into the shared log; the n-th ranged read
// (1-based) can come back one byte short.
struct WatchedSource final : CopySource {
  MemoryObjectStore store;
  std::vector<std::string>& log;
  int shortRead = 0;
  // Counts ranged gets only; whole reads and opened streams do not move it.
  int ranged = 0;
  explicit WatchedSource(std::vector<std::string>& shared) : log(shared) {}

  // A call without a start is a whole read. With a start, the end is needed as well, since both
  // are dereferenced for the log line.
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    if (!start) {
      log.push_back("get");
      return store.get(key);
    }
    // Logged before the store is asked, so a read that fails or comes back short still has its
    // line.
    log.push_back("get " + std::to_string(*start) + "-" + std::to_string(*end));
    Bytes bytes = store.get(key, start, end);
    // The counter is at least 1 when compared, so a shortRead of 0 leaves all reads whole.
    if (++ranged == shortRead) bytes.pop_back();
    return bytes;
  }
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                       std::optional<int64_t> end) override {
    // Logged when the stream is opened. A streamed copy therefore shows the target's "stream" line
    // first and "open" after it, once the target calls the opener.
    log.push_back("open");
    return store.openRead(key, start, end);
  }
};

// Writes the calls of a copy into the shared log; can report an assembled size off by some bytes.
template <class Base>
struct Watched : Base {
  // The same vector the source writes to, so the order of reads and writes against each other can
  // be checked. It is held by reference and must outlive this store.
  std::vector<std::string>& log;
  int64_t misreport = 0;
  template <class Inner>
  Watched(std::vector<std::string>& shared, Inner& inner, StoreCapabilities caps)
      : Base(inner, std::move(caps)), log(shared) {}

  ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options) override {
    log.push_back("put " + std::to_string(bytes.size()));
    return Base::put(key, bytes, options);
  }
  std::string createMultipartUpload(const std::string& key) override {
    log.push_back("create");
    return Base::createMultipartUpload(key);
  }
  PartEtag uploadPart(const std::string& key, const std::string& id, int number, ByteView bytes) override {
    log.push_back("part " + std::to_string(number) + " " + std::to_string(bytes.size()));
    return Base::uploadPart(key, id, number, bytes);
  }
  ObjectInfo completeMultipartUpload(const std::string& key, const std::string& id,
                                     const std::vector<PartEtag>& parts) override {
    log.push_back("complete");
    // The base store assembles the object first and only the answer is changed. With a misreport
    // of 1, an upload of 5242880 bytes is reported as 5242881.
    auto info = Base::completeMultipartUpload(key, id, parts);
    info.size += misreport;
    return info;
  }
  void abortMultipartUpload(const std::string& key, const std::string& id) override {
    log.push_back("abort");
    Base::abortMultipartUpload(key, id);
  }
};

struct WatchedStreaming final : Watched<DeclaredStreamingStore> {
  using Watched::Watched;
  // The stop signal of the latest streamed write, not owned; null until the first one starts. It
  // is set before the base store runs, so a stream opened by that write already finds it here.
  const AbortSignal* signal = nullptr;
  ObjectInfo putStream(const std::string& key, int64_t size, const StreamOpener& open,
                       const PutStreamOptions& options) override {
    log.push_back("stream " + std::to_string(size));
    signal = options.abort;
    return Watched::putStream(key, size, open, options);
  }
};

// The defaults leave the part size and the largest object undeclared and allow 10,000 parts, so a
// case names only what it is about.
StoreCapabilities capsOf(bool multipart, std::optional<int64_t> fixedPart = std::nullopt,
                         std::optional<int64_t> maxObject = std::nullopt, int maxParts = 10'000) {
  StoreCapabilities caps;
  caps.multipart = multipart;
  caps.fixedPartSize = fixedPart;
  // A store with a fixed part size declares it as the smallest one too, so the two values cannot
  // disagree.
  if (fixedPart) caps.minPartSize = *fixedPart;
  caps.maxObjectSize = maxObject;
  caps.maxParts = maxParts;
  return caps;
}

// Each case runs one copy and compares the full log, so an extra read, a missing call or a changed
// order fails it as much as a wrong result does.
TEST(CopyObject, TheWayFollowsTheSizeAndWhatTheTargetDeclares) {
  using Log = std::vector<std::string>;
  struct Case {
    const char* name;
    StoreCapabilities caps;
    bool streaming;
    int64_t size;
    Log calls;
    std::string error = "";  // "message / code" when it is refused
  };
  const int64_t eight = 8 * kMiB;
  const std::string eightText = std::to_string(eight);
  // Read ranges are inclusive at both ends. For 8388609 bytes in 8 MiB parts they are 0-8388607
  // and 8388608-8388608, the second one byte long. With fixed 4 MiB parts the same size needs
  // three parts, which is why a limit of two parts refuses it.
  const std::vector<Case> cases = {
      {"exactly the threshold is one read and one write",
       capsOf(true),
       false,
       eight,
       {"get", "put " + eightText}},
      {"one byte more goes in parts, the last of one byte",
       capsOf(true),
       false,
       eight + 1,
       {"create", "get 0-" + std::to_string(eight - 1), "part 1 " + eightText,
        "get " + eightText + "-" + eightText, "part 2 1", "complete"}},
      {"a fixed part size is the threshold", capsOf(true, 4 * kMiB), false, 4 * kMiB, {"get", "put 4194304"}},
      {"parts of the fixed size",
       capsOf(true, 4 * kMiB),
       false,
       eight + 1,
       {"create", "get 0-4194303", "part 1 4194304", "get 4194304-8388607", "part 2 4194304",
        "get 8388608-8388608", "part 3 1", "complete"}},
      {"a store that takes parts never streams",
       capsOf(true),
       true,
       eight + 1,
       {"create", "get 0-" + std::to_string(eight - 1), "part 1 " + eightText,
        "get " + eightText + "-" + eightText, "part 2 1", "complete"}},
      {"a streaming store without parts streams", capsOf(false), true, eight + 1, {"stream 8388609", "open"}},
      {"neither: 64 MiB is one write", capsOf(false), false, 64 * kMiB, {"get", "put 67108864"}},
      {"neither: one byte more is refused unread",
       capsOf(false),
       false,
       64 * kMiB + 1,
       {},
       "this store takes no large objects / NotImplemented"},
      {"above the declared largest object, refused unread",
       capsOf(true, std::nullopt, 1000),
       false,
       1001,
       {},
       "object too large for this store / EntityTooLarge"},
      {"a fixed part size needing too many parts, refused before an upload",
       capsOf(true, 4 * kMiB, std::nullopt, 2),
       false,
       eight + 1,
       {},
       "object too large for this store / EntityTooLarge"},
  };
  // The log and both stores are new for each case, so nothing is carried from one to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    WatchedSource source(log);
    const Bytes original = patterned(c.size);
    // Written to the inner memory store directly, so preparing the object leaves no line in the
    // log.
    source.store.put(kKey, original);
    MemoryObjectStore inner;
    std::unique_ptr<ObjectStore> target;
    if (c.streaming)
      target = std::make_unique<WatchedStreaming>(log, inner, c.caps);
    else
      target = std::make_unique<Watched<DeclaredStore>>(log, inner, c.caps);
    std::vector<int64_t> told;
    CopyCallbacks callbacks;
    callbacks.onBytes = [&](int64_t n) { told.push_back(n); };
    // A refused copy must leave no object behind, and the empty list of calls in its case proves
    // that neither store was asked for anything.
    if (!c.error.empty()) {
      auto failure =
          ombrel::testing::failureOf([&] { copyObject(kKey, c.size, source, *target, callbacks); });
      EXPECT_EQ(failure.message() + " / " + failure.code().value_or(""), c.error);
      EXPECT_FALSE(inner.head(kKey));
    } else {
      auto info = copyObject(kKey, c.size, source, *target, callbacks);
      EXPECT_EQ(info.size, c.size);
      EXPECT_TRUE(inner.get(kKey) == original);
      // The progress steps may be cut in any way, but they have to add up to the object's size.
      EXPECT_EQ(std::accumulate(told.begin(), told.end(), int64_t{0}), c.size);
    }
    EXPECT_EQ(log, c.calls);
  }
}

// A five-part copy, 5 MiB in fixed parts of 1 MiB, with everything it touches. The log and the
// inner store are declared before the source and target that refer to them. The progress callback
// holds this object's address, so a rig must stay where it was built.
struct PartsRig {
  std::vector<std::string> log;
  WatchedSource source{log};
  MemoryObjectStore inner;
  Watched<DeclaredStore> target{log, inner, capsOf(true, kMiB)};
  std::vector<int64_t> told;
  CopyCallbacks callbacks;
  PartsRig() {
    source.store.put(kKey, patterned(5 * kMiB));
    callbacks.onBytes = [this](int64_t n) { told.push_back(n); };
  }
  std::vector<std::string> targetCalls() const {
    std::vector<std::string> calls;
    // Drops the lines that begin with "get", which are the source's reads; what remains is what
    // the target was asked to do, in order.
    for (const auto& line : log)
      if (line.rfind("get", 0) != 0) calls.push_back(line);
    return calls;
  }
};

TEST(CopyObject, AFailedMultipartCopyUndoesItsProgressAndAbortsTheUpload) {
  {
    SCOPED_TRACE("a short read in part 3 of 5");
    PartsRig rig;
    // The third read lacks a byte, so two parts have been sent and the third never is. The
    // progress told is 1 MiB, 1 MiB and then -2 MiB, a sum of zero.
    rig.source.shortRead = 3;
    auto failure = ombrel::testing::failureOf(
        [&] { copyObject(kKey, 5 * kMiB, rig.source, rig.target, rig.callbacks); });
    EXPECT_EQ(failure.message(), "read 1048575 of 1048576 bytes");
    EXPECT_EQ(rig.told, (std::vector<int64_t>{kMiB, kMiB, -2 * kMiB}));
    EXPECT_EQ(rig.targetCalls(),
              (std::vector<std::string>{"create", "part 1 1048576", "part 2 1048576", "abort"}));
    EXPECT_FALSE(rig.inner.head(kKey));
    EXPECT_TRUE(rig.inner.listMultipartUploads("").empty());
  }
  {
    SCOPED_TRACE("stopped before the first part");
    PartsRig rig;
    // The upload is created before the first question, so it has to be aborted even though no part
    // was sent. With no progress made, nothing is taken back either.
    rig.callbacks.go = [] { return false; };
    EXPECT_THROW(copyObject(kKey, 5 * kMiB, rig.source, rig.target, rig.callbacks), CopyStopped);
    EXPECT_TRUE(rig.told.empty());
    EXPECT_EQ(rig.targetCalls(), (std::vector<std::string>{"create", "abort"}));
    EXPECT_TRUE(rig.inner.listMultipartUploads("").empty());
  }
  {
    SCOPED_TRACE("stopped between parts");
    PartsRig rig;
    int asked = 0;
    // The question comes before each part: the first two answers are yes and the third is no,
    // which leaves two parts to undo.
    rig.callbacks.go = [&] { return ++asked < 3; };
    EXPECT_THROW(copyObject(kKey, 5 * kMiB, rig.source, rig.target, rig.callbacks), CopyStopped);
    EXPECT_EQ(rig.told, (std::vector<int64_t>{kMiB, kMiB, -2 * kMiB}));
    EXPECT_EQ(rig.targetCalls().back(), "abort");
  }
  {
    SCOPED_TRACE("the store assembled another size");
    PartsRig rig;
    // The size is wrong only in the answer to the completion, after all five parts were reported.
    // The whole 5 MiB is taken back and the abort still follows.
    rig.target.misreport = 1;
    auto failure = ombrel::testing::failureOf(
        [&] { copyObject(kKey, 5 * kMiB, rig.source, rig.target, rig.callbacks); });
    EXPECT_EQ(failure.message(), "assembled 5242881 of 5242880 bytes");
    EXPECT_EQ(rig.told.back(), -5 * kMiB);
    EXPECT_EQ(rig.targetCalls().back(), "abort");
  }
}

TEST(CopyObject, MultipartCopiesIntoRealS3Servers) {
  // Parts of 8 MiB: two whole ones and a last byte, then five parts of which the third is refused.
  const int64_t threeParts = 16 * kMiB + 1;
  const int64_t fiveParts = 32 * kMiB + 1;
  MemoryObjectStore home;
  home.put("small", patterned(threeParts));
  home.put(kKey, patterned(fiveParts));
  StoreCopySource source(home);
  {
    SCOPED_TRACE("the S3 stand-in");
    ombrel::testing::S3StandIn server;
    const auto& o = server.options();
    S3ObjectStore::Options options;
    // One attempt only, so the single 503 armed below ends the copy instead of being absorbed by a
    // repeat.
    options.maxAttempts = 1;
    S3ObjectStore bucket(S3Config(*parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                                  std::nullopt, true, true),
                         options);
    auto info = copyObject("small", threeParts, source, bucket);
    EXPECT_EQ(info.size, threeParts);
    EXPECT_TRUE(server.store().get("small") == home.get("small"));

    std::vector<int64_t> told;
    CopyCallbacks callbacks;
    // Progress is told after a part has landed. Arming the failure at the second report makes the
    // upload of part 3 the request that meets it, while the abort after it goes through.
    callbacks.onBytes = [&](int64_t n) {
      told.push_back(n);
      if (told.size() == 2) server.failNext(1, 503, "SlowDown");
    };
    auto failure =
        ombrel::testing::failureOf([&] { copyObject(kKey, fiveParts, source, bucket, callbacks); });
    EXPECT_EQ(failure.status(), std::optional<int>(503));
    EXPECT_EQ(told, (std::vector<int64_t>{8 * kMiB, 8 * kMiB, -16 * kMiB}));
    EXPECT_FALSE(server.store().head(kKey));
    // An empty list shows that the abort reached the server and left no upload open.
    EXPECT_TRUE(bucket.listMultipartUploads("").empty());
  }
  if (ombrel::testing::S3rverLauncher::available()) {
    SCOPED_TRACE("s3rver");
    ombrel::testing::S3rverLauncher s3rver;
    S3ObjectStore bucket(S3Config(*parseUrl(s3rver.endpoint()), "us-east-1", s3rver.bucket(),
                                  ombrel::testing::S3rverLauncher::kAccessKey,
                                  ombrel::testing::S3rverLauncher::kSecretKey));
    EXPECT_EQ(copyObject("small", threeParts, source, bucket).size, threeParts);
    EXPECT_TRUE(bucket.get("small") == home.get("small"));
  }
}

// Hands out the object in pieces; after the first it lets the copy's one-second wait end and then
// holds the next piece until the write was told to stop.
struct HeldStream final : ByteStream {
  std::unique_ptr<ByteStream> inner;
  ombrel::testing::HeldClock& clock;
  // A reference to the target's pointer, not a copy of it: the pointer is set only when the
  // streamed write starts, after the source that passes it on was built.
  const AbortSignal* const& signal;
  int pieces = 0;
  HeldStream(std::unique_ptr<ByteStream> from, ombrel::testing::HeldClock& held, const AbortSignal* const& s)
      : inner(std::move(from)), clock(held), signal(s) {}
  std::optional<Bytes> next() override {
    if (++pieces == 2) {
      std::mutex mutex;
      std::condition_variable stopped;
      bool done = false;
      // The flag is set under the lock and tested by the wait below, so a stop that arrives before
      // the wait begins is not missed. The signal must be set by now, which holds because the
      // write sets it before it opens the stream.
      auto remove = signal->listen([&] {
        std::lock_guard lock(mutex);
        done = true;
        stopped.notify_all();
      });
      clock.waitFor(1);
      clock.release();
      std::unique_lock lock(mutex);
      stopped.wait(lock, [&] { return done; });
      // The listener takes this lock, so it is released first; the listener is then removed before
      // the mutex and flag it refers to go out of scope.
      lock.unlock();
      remove();
    }
    return inner->next();
  }
};

TEST(CopyObject, AStreamedCopyIntoApacheStopsWhenItsCallerSaysSo) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "no Apache";
  ombrel::testing::ApacheWebDav apache;
  WebDavObjectStore dav(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  std::vector<std::string> log;
  // Declares no multipart, so the copy takes the streaming way.
  WatchedStreaming target(log, dav, capsOf(false));
  const int64_t size = 12 * kMiB;
  MemoryObjectStore home;
  home.put(kKey, patterned(size));
  StoreCopySource plain(home);
  {
    SCOPED_TRACE("a whole streamed copy");
    EXPECT_EQ(copyObject(kKey, size, plain, target).size, size);
    EXPECT_TRUE(dav.get(kKey) == home.get(kKey));
    // Removes the finished copy, so that the last check of this test can show that the stopped one
    // left no object.
    dav.deleteObject(kKey);
  }
  ombrel::testing::HeldClock clock;
  struct Source final : CopySource {
    MemoryObjectStore& home;
    ombrel::testing::HeldClock& clock;
    const AbortSignal* const& signal;
    Source(MemoryObjectStore& h, ombrel::testing::HeldClock& c, const AbortSignal* const& s)
        : home(h), clock(c), signal(s) {}
    Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
      return home.get(key, start, end);
    }
    std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                         std::optional<int64_t> end) override {
      return std::make_unique<HeldStream>(home.openRead(key, start, end), clock, signal);
    }
  } source(home, clock, target.signal);
  int64_t net = 0;
  int asked = 0;
  CopyCallbacks callbacks;
  callbacks.clock = &clock;
  // Refuses at the first question. The count of one below shows that the copy does not ask again
  // after a no.
  callbacks.go = [&] {
    ++asked;
    return false;
  };
  // A sum rather than a list, since how much was reported before the stop depends on timing; only
  // the return to zero is fixed.
  callbacks.onBytes = [&](int64_t n) { net += n; };
  EXPECT_THROW(copyObject(kKey, size, source, target, callbacks), CopyStopped);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(clock.waitFor(1), kCopyStopCheck);
  EXPECT_EQ(net, 0);
  EXPECT_FALSE(dav.head(kKey));
}

}  // namespace
}  // namespace ombrel::storage::copy_test
