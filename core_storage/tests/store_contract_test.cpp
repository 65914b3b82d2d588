// One contract suite, run against every store that claims the ObjectStore contract.
#include <gtest/gtest.h>

#include <functional>

#include "core_storage/src/dropbox/dropbox_object_store.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/onedrive/onedrive_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_storage/tests/store_test_values.h"
#include "testing/src/chunk_stream.h"
#include "testing/src/dropbox_stand_in.h"
#include "testing/src/graph_stand_in.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/s3rver_launcher.h"
#include "testing/src/webdav_servers.h"
#include "testing/src/webdav_stand_in.h"

namespace ombrel::storage {
namespace {

// A store under test together with whatever keeps it running.
struct StoreUnderTest {
  std::unique_ptr<ombrel::testing::S3StandIn> server;
  std::unique_ptr<ombrel::testing::S3rverLauncher> s3rver;
  std::shared_ptr<void> otherServer = nullptr;
  // Last, so it goes first: a server stopped while its client still holds a connection waits out the
  // connection's keep-alive time (5 s a case).
  std::unique_ptr<ObjectStore> store;
};

struct Backend {
  std::string name;
  std::function<StoreUnderTest()> make;
  // Full S3 semantics. s3rver ignores conditions on PUT, counts max-keys over objects only, gives
  // multipart objects ETags of its own and has no abort of unfinished uploads.
  bool strict = true;
  // Multipart objects carry an S3 multipart entity tag ("…-N"); file-like stores give the tag of
  // the joined file.
  bool multipartTags = true;
};

// A WebDAV server program with a store on a folder below its root, probed as the set-up does.
template <typename Server>
StoreUnderTest realWebDav(const std::string& folder) {
  if (!Server::available()) return StoreUnderTest{};
  auto server = std::make_shared<Server>();
  WebDavConfig config(server->rootUrl() + folder, server->user(), server->password());
  auto store = std::make_unique<WebDavObjectStore>(config);
  store->probe(server->rootUrl());
  return StoreUnderTest{.otherServer = server, .store = std::move(store)};
}

std::vector<Backend> backends() {
  return {
      {"memory", [] { return StoreUnderTest{.store = std::make_unique<MemoryObjectStore>()}; }},
      {"standin",
       [] {
         auto server = std::make_unique<ombrel::testing::S3StandIn>();
         const auto& o = server->options();
         S3Config config(*parseUrl(server->endpoint()), o.region, o.bucket, o.accessKey, o.secretKey);
         auto store = std::make_unique<S3ObjectStore>(config);
         return StoreUnderTest{.server = std::move(server), .store = std::move(store)};
       }},
      {"s3rver",
       [] {
         if (!ombrel::testing::S3rverLauncher::available()) return StoreUnderTest{};
         auto s3rver = std::make_unique<ombrel::testing::S3rverLauncher>();
         S3Config config(*parseUrl(s3rver->endpoint()), "us-east-1", s3rver->bucket(),
                         ombrel::testing::S3rverLauncher::kAccessKey,
                         ombrel::testing::S3rverLauncher::kSecretKey);
         auto store = std::make_unique<S3ObjectStore>(config);
         return StoreUnderTest{.s3rver = std::move(s3rver), .store = std::move(store)};
       },
       false},
      {"apache_webdav", [] { return realWebDav<ombrel::testing::ApacheWebDav>("library"); }, true, false},
      {"nextcloud_standin",
       [] {
         auto server = std::make_shared<ombrel::testing::WebDavStandIn>();
         WebDavConfig config(server->filesUrl() + "library/", server->options().user,
                             server->options().password);
         auto store = std::make_unique<WebDavObjectStore>(config);
         store->probe(server->filesUrl());
         return StoreUnderTest{.otherServer = server, .store = std::move(store)};
       },
       true, false},
      {"nginx_webdav", [] { return realWebDav<ombrel::testing::NginxWebDav>("library/"); }, true, false},
      {"rclone_webdav", [] { return realWebDav<ombrel::testing::RcloneWebDav>("library/"); }, true, false},
      {"dropbox_standin",
       [] {
         auto server = std::make_shared<ombrel::testing::DropboxStandIn>();
         const auto& tokens = server->tokens().options();
         auto store = std::make_unique<DropboxObjectStore>(
             DropboxConfig(tokens.clientId, tokens.refreshToken), nullptr,
             DropboxObjectStore::Options{.apiBase = server->apiBase(),
                                         .contentBase = server->apiBase(),
                                         .tokenEndpoint = server->tokenUrl()});
         return StoreUnderTest{.otherServer = server, .store = std::move(store)};
       },
       true, false},
      {"graph_standin",
       [] {
         auto server = std::make_shared<ombrel::testing::GraphStandIn>();
         const auto& o = server->options();
         auto store = std::make_unique<OneDriveObjectStore>(
             OneDriveConfig(o.clientId, o.refreshToken), nullptr,
             OneDriveObjectStore::Options{.graphUrl = server->graphUrl(), .tokenUrl = server->tokenUrl()});
         return StoreUnderTest{.otherServer = server, .store = std::move(store)};
       },
       true, false},
  };
}

void PrintTo(const Backend& backend, std::ostream* out) {
  *out << backend.name;
}

class StoreContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    subject_ = GetParam().make();
    if (!subject_.store) GTEST_SKIP() << "the server program is not installed (scripts/setup installs it)";
  }
  ObjectStore& store() { return *subject_.store; }
  StoreUnderTest subject_;
};

TEST_P(StoreContract, WriteReadHeadDelete) {
  auto info = store().put("files/a b/é.bin", bytesOf("hello world"));
  EXPECT_EQ(info.size, 11);
  ASSERT_TRUE(info.etag);
  EXPECT_EQ(store().get("files/a b/é.bin"), bytesOf("hello world"));
  auto head = store().head("files/a b/é.bin");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size, 11);
  EXPECT_TRUE(sameEtag(head->etag, info.etag));
  EXPECT_EQ(store().head("files/missing"), std::nullopt);
  EXPECT_THROW(store().get("files/missing"), ObjectNotFound);
  store().deleteObject("files/a b/é.bin");
  store().deleteObject("files/a b/é.bin");
  EXPECT_EQ(store().head("files/a b/é.bin"), std::nullopt);
  EXPECT_THROW(store().put("a/../b", bytesOf("x")), StoreException);
}

TEST_P(StoreContract, AKeyThatNamesAFolderIsNoObject) {
  store().put("albums/2024/a", bytesOf("x"));
  EXPECT_EQ(store().head("albums/2024"), std::nullopt);
  EXPECT_THROW(store().get("albums/2024"), ObjectNotFound);
  EXPECT_THROW(store().getObject("albums"), ObjectNotFound);
  EXPECT_THROW(store().openRead("albums/2024"), ObjectNotFound);
}

TEST_P(StoreContract, Ranges) {
  store().put("r", bytesOf("0123456789"));
  EXPECT_EQ(store().get("r", 2, 4), bytesOf("234"));
  EXPECT_EQ(store().get("r", 8, 100), bytesOf("89"));
  EXPECT_EQ(store().get("r", 7), bytesOf("789"));
  EXPECT_EQ(store().getObject("r", 2, 4).info.size, 3);
  try {
    store().get("r", 10);
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.status(), 416);
  }
  Bytes streamed;
  auto stream = store().openRead("r", 1, 3);
  while (auto chunk = stream->next())
    streamed.insert(streamed.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(streamed, bytesOf("123"));
  // Read into buffers of many sizes, a range spanning many pieces arrives whole, then the end.
  Bytes large(300'001);
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<uint8_t>(static_cast<uint32_t>(i) * 2654435761u >> 24);
  store().put("large", large);
  Bytes read;
  auto ranged = store().openRead("large", 5, 290'000);
  const size_t sizes[] = {1, 7, 65'536, 100'000};
  for (size_t i = 0;; ++i) {
    Bytes buffer(sizes[i % 4]);
    const size_t n = ranged->readInto(buffer);
    ASSERT_LE(n, buffer.size());
    if (n == 0) break;
    read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  EXPECT_EQ(read, Bytes(large.begin() + 5, large.begin() + 290'001));
  Bytes after(10);
  EXPECT_EQ(ranged->readInto(after), 0u);
}

TEST_P(StoreContract, ConditionalWrites) {
  if (!GetParam().strict) GTEST_SKIP() << "this server ignores conditions";
  if (!capabilitiesOf(store()).create) {
    // A store that learned that its server ignores conditions refuses them.
    EXPECT_THROW(store().put("keys/bundle", bytesOf("v1"), {.ifNoneMatch = true}), UnsupportedCondition);
    EXPECT_EQ(store().head("keys/bundle"), std::nullopt);
    return;
  }
  auto first = store().put("keys/bundle", bytesOf("v1"), {.ifNoneMatch = true});
  EXPECT_THROW(store().put("keys/bundle", bytesOf("v2"), {.ifNoneMatch = true}), PreconditionFailed);
  auto second = store().put("keys/bundle", bytesOf("v2"), {.ifMatch = first.etag});
  EXPECT_THROW(store().put("keys/bundle", bytesOf("v3"), {.ifMatch = first.etag}), PreconditionFailed);
  EXPECT_THROW(store().put("keys/none", bytesOf("v3"), {.ifMatch = second.etag}), PreconditionFailed);
  EXPECT_EQ(store().get("keys/bundle"), bytesOf("v2"));
}

TEST_P(StoreContract, CopyAndPublicKeys) {
  store().put("files/src", bytesOf("payload"));
  auto copied = store().copy("files/src", "files/dst", 7);
  EXPECT_EQ(copied.size, 7);
  EXPECT_EQ(store().get("files/dst"), bytesOf("payload"));
  EXPECT_THROW(store().copy("files/none", "files/x", 1), ObjectNotFound);
  if (dynamic_cast<WebDavObjectStore*>(&store())) {
    // The servers refuse a copy onto itself or truncate the file; the store leaves it as it was.
    EXPECT_EQ(store().copy("files/src", "files/src", 7).size, 7);
    EXPECT_EQ(store().get("files/src"), bytesOf("payload"));
  }
  try {
    store().copy("files/src", "files/public", 7, true);
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.code(), "NotPublicPrefix");
  }
}

TEST_P(StoreContract, ListingPagesPrefixesAndBatchDelete) {
  for (auto key : {"a", "b/1", "b/2", "c"}) {
    store().put(key, bytesOf("x"));
  }
  if (!GetParam().strict) {
    auto all = store().list("", {.delimiter = "/"});
    EXPECT_EQ(keysOf(all), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(all.commonPrefixes, (std::vector<std::string>{"b/"}));
    store().deleteMany({"a", "b/1", "missing"});
    EXPECT_EQ(keysOf(store().list("")), (std::vector<std::string>{"b/2", "c"}));
    return;
  }
  auto first = store().list("", {.maxKeys = 2, .delimiter = "/"});
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"a"}));
  EXPECT_EQ(first.commonPrefixes, (std::vector<std::string>{"b/"}));
  EXPECT_TRUE(first.truncated);
  auto second = store().list("", {.startAfter = first.nextStartAfter, .maxKeys = 2, .delimiter = "/"});
  EXPECT_EQ(keysOf(second), (std::vector<std::string>{"c"}));
  EXPECT_FALSE(second.truncated);
  EXPECT_EQ(keysOf(store().list("b/")), (std::vector<std::string>{"b/1", "b/2"}));
  store().deleteMany({"a", "b/1", "missing"});
  store().deleteMany({});
  EXPECT_EQ(keysOf(store().list("")), (std::vector<std::string>{"b/2", "c"}));
}

TEST_P(StoreContract, BatchDeleteChecksEveryKeyFirst) {
  store().put("kept", bytesOf("x"));
  try {
    store().deleteMany({"kept", "a/../b"});
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.code(), "InvalidKey");
  }
  EXPECT_EQ(store().get("kept"), bytesOf("x"));
  EXPECT_THROW(store().deleteObject("a/./b"), StoreException);
}

TEST_P(StoreContract, StreamedWritesTakeExactlyTheAnnouncedLength) {
  auto* streaming = dynamic_cast<StreamingStore*>(&store());
  if (!streaming) GTEST_SKIP() << "this store takes no streamed writes";
  EXPECT_TRUE(capabilitiesOf(store()).streaming);
  bool cancelled = false;
  auto source = [&](std::vector<Bytes> chunks) {
    return [&cancelled, chunks](int64_t) {
      return std::make_unique<ombrel::testing::ChunkStream>(chunks, &cancelled);
    };
  };
  auto info = streaming->putStream("files/s", 6, source({bytesOf("abc"), bytesOf("def"), {}}));
  EXPECT_EQ(info.size, 6);
  EXPECT_EQ(store().get("files/s"), bytesOf("abcdef"));
  // Exactly the announced bytes first, the surplus in a chunk of its own.
  for (auto key : {"files/s", "files/fresh"}) {
    cancelled = false;
    try {
      streaming->putStream(key, 6, source({bytesOf("abc"), bytesOf("def"), bytesOf("g")}));
      FAIL() << key;
    } catch (const StoreException& e) {
      EXPECT_TRUE(e.message() == "body longer than announced" || e.message() == "stream ran long")
          << e.toString();
    }
    EXPECT_TRUE(cancelled);
  }
  EXPECT_THROW(streaming->putStream("files/short", 6, source({bytesOf("abc"), bytesOf("de")})),
               StoreException);
}

TEST_P(StoreContract, MultipartUploads) {
  if (!capabilitiesOf(store()).multipart) {
    try {
      store().createMultipartUpload("files/big");
      FAIL();
    } catch (const StoreException& e) {
      EXPECT_EQ(e.code(), "NotImplemented");
    }
    return;
  }
  std::string id = store().createMultipartUpload("files/big");
  // Stores with a fixed part size take only whole parts before the last one.
  Bytes one(capabilitiesOf(store()).fixedPartSize.value_or(5 * 1024 * 1024), 'a');
  auto p1 = store().uploadPart("files/big", id, 1, one);
  auto p2 = store().uploadPart("files/big", id, 2, bytesOf("tail"));
  auto info = store().completeMultipartUpload("files/big", id, {p1, p2});
  if (GetParam().strict && GetParam().multipartTags) {
    EXPECT_TRUE(normalizeEtag(info.etag.value_or("")).ends_with("-2"));
  }
  EXPECT_EQ(store().head("files/big")->size, static_cast<int64_t>(one.size() + 4));
  EXPECT_EQ(store().get("files/big", static_cast<int64_t>(one.size())), bytesOf("tail"));
  if (!GetParam().strict) return;
  std::string dropped = store().createMultipartUpload("files/dropped");
  store().abortMultipartUpload("files/dropped", dropped);
  store().abortMultipartUpload("files/dropped", dropped);
  EXPECT_EQ(store().head("files/dropped"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ombrel::storage
