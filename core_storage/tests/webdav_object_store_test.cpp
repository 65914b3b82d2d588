/*
 * Exercises the WebDAV store from its parsers up to real servers. Configuration, XML answers and
 * the chunk reader are tested on plain values first. Most store tests then run against an
 * in-process server whose intercept hook can replace or alter single answers, while a fake clock
 * records the pauses between attempts. The request log of that server is part of the expectations,
 * since the number and order of requests matter as much as the result. The last tests use Apache,
 * rclone and nginx where they are installed and do nothing where they are not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <set>
#include <thread>

#include "core_storage/src/common/chunk_reader.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_storage/src/webdav/webdav_xml.h"
#include "testing/src/fake_clock.h"
#include "testing/src/store_failure.h"
#include "testing/src/webdav_servers.h"
#include "testing/src/webdav_stand_in.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::failureOf;
using ombrel::testing::FakeClock;
using ombrel::testing::WebDavStandIn;

// ---- configuration ----

TEST(WebDavConfig, JsonRoundTripAndRedactedText) {
  auto config = WebDavConfig::fromJson(
      Json::parse(R"({"baseUrl":"https://dav.example/a","user":"me","password":" secret ","ifMatch":true})"));
  // The base address gains a trailing slash, so key paths can be appended directly, while the
  // spaces around the password are significant and stay. ifNoneMatch was not given and is
  // therefore left out of the JSON, not written as false.
  EXPECT_EQ(config.baseUrlText(), "https://dav.example/a/");
  EXPECT_EQ(config.password(), " secret ");
  EXPECT_EQ(config.toJson().dump(),
            R"({"baseUrl":"https://dav.example/a/","user":"me","password":" secret ","ifMatch":true})");
  EXPECT_EQ(WebDavConfig("https://h", "u", "p").baseUrlText(), "https://h/");
  // A null argument keeps the earlier value, so ifMatch is still true from the JSON.
  auto learned = config.copyWith(false, std::nullopt, true);
  EXPECT_EQ(learned.ifNoneMatch(), false);
  EXPECT_EQ(learned.ifMatch(), true);
  EXPECT_EQ(learned.toString(),
            "WebDavConfig(https://dav.example/a/, user: <set>, password: <redacted>, ifNoneMatch: false, "
            "ifMatch: true, chunking: true)");
  // A missing or wrongly typed field is an error here, even for the optional chunking flag;
  // nothing falls back to a default.
  for (auto bad : {R"({"user":"u","password":"p"})", R"({"baseUrl":"https://h","user":1,"password":"p"})",
                   R"({"baseUrl":"https://h","user":"u","password":"p","chunking":"yes"})",
                   R"({"baseUrl":"not a url","user":"u","password":"p"})"}) {
    EXPECT_THROW(WebDavConfig::fromJson(Json::parse(bad)), FormatError) << bad;
  }
}

TEST(WebDavObjectStore, PlainHttpOnlyToThisDevice) {
  struct Case {
    const char* url;
    bool ok;
  };
  // Loopback is recognised by name in any letter case and by its IPv4 and IPv6 addresses. A
  // private network address is still another device, and a scheme other than http or https is
  // refused even on loopback.
  for (auto [url, ok] : {Case{"https://dav.example/x", true}, Case{"http://127.0.0.1:8080/", true},
                         Case{"http://LOCALHOST/", true}, Case{"http://[::1]:99/", true},
                         Case{"http://192.168.1.10/dav/", false}, Case{"http://dav.example/", false},
                         Case{"ftp://127.0.0.1/", false}}) {
    EXPECT_EQ(isHttpsOrLoopback(url), ok) << url;
  }
  try {
    // The constructor itself throws, so credentials cannot go out over such an address.
    WebDavObjectStore store(WebDavConfig("http://192.168.1.10/dav/", "u", "p"));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "WebDAV needs https");
    EXPECT_EQ(e.code(), "InsecureUrl");
  }
}

// ---- answers ----

std::string response(const std::string& href, const std::string& props,
                     const std::string& status = "200 OK") {
  // Nothing is escaped here, so href and props must already be valid XML text. All properties
  // share one propstat block and its status.
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 " + status + "</d:status></d:propstat></d:response>";
}

std::string multistatus(const std::string& body) {
  // Binds the "d" prefix used by response() to the DAV: namespace; without it the elements would
  // have no valid names.
  return R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)" + body + "</d:multistatus>";
}

TEST(WebDavXml, MultistatusKeepsOnlyDirectChildrenOfTheFolder) {
  std::string file =
      "<d:getcontentlength>12</d:getcontentlength><d:getetag>W/\"t1\"</d:getetag>"
      "<d:getlastmodified>Tue, 05 Mar 2024 07:08:09 GMT</d:getlastmodified>";
  std::string folder = "<d:resourcetype><d:collection/></d:resourcetype>";
  std::string body =
      multistatus(response("/base/dir/", folder) +                       // the folder itself
                  response("https://other.host/base/dir/a.jpg", file) +  // absolute URL of another host
                  response("/base/dir/b%2djpg", file) +                  // percent-encoded name
                  response("/base/dir/sub/", folder) +                   // a child folder
                  response("/base/dir/sub/deep", file) +                 // two levels down
                  response("/base/dir/Upper", file) +                    // a name this system never writes
                  response("/base/dir/gone", file, "404 Not Found") +    // no 200 block
                  response("/elsewhere/dir/c", file) +                   // outside the base
                  response("/base/dir/..%2f..%2fx", file) +              // an encoded slash
                  response("/base/dir/%zz", file) +                      // broken escape
                  response("/base/dir/x=2fy", file) +                    // decodes to "x/y"
                  response("/base/dir/pending", "<d:resourcetype/>") +   // locked, not yet written
                  "<d:response><d:href></d:href></d:response><d:response/>");
  // The base is given as path segments and the folder as a key path, so "/base/dir/a.jpg" becomes
  // "dir/a.jpg". Segments must be split before percent-decoding, or "..%2f..%2fx" would turn into
  // steps out of the folder. Likewise "x=2fy" would put a slash inside one segment and is dropped.
  auto entries = parseMultistatus(toBytes(body), {"base"}, "dir");
  // Of the fourteen responses only a.jpg, b-jpg and sub remain. One odd entry must not fail the
  // whole listing; it is passed over.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "dir/a.jpg");
  EXPECT_EQ(entries[0].info->size, 12);
  EXPECT_EQ(entries[0].info->etag, "W/\"t1\"");
  // Tue, 05 Mar 2024 07:08:09 GMT is 1709622489 seconds after the epoch, kept in milliseconds.
  EXPECT_EQ(entries[0].info->modifiedMs, 1709622489000);
  EXPECT_EQ(entries[1].path, "dir/b-jpg");
  EXPECT_TRUE(entries[2].isFolder);
  EXPECT_EQ(entries[2].path, "dir/sub");
}

TEST(WebDavXml, BrokenListingsFailWithTheirError) {
  // Each of these must throw. Read as a listing without entries, a broken answer would make a full
  // folder look empty. The third case is well-formed XML with the wrong root element.
  for (std::string bad :
       {"", "<not xml", "<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\"/>", "\xff\xfe<x>"}) {
    try {
      parseMultistatus(toBytes(bad), {}, "");
      FAIL() << bad;
    } catch (const StoreException& e) {
      EXPECT_EQ(e.message(), "listing was not a multistatus document");
    }
  }
}

TEST(WebDavXml, QuotaAndDates) {
  // A negative number of available bytes is no amount, so free stays unset while used is still
  // reported, with the blanks around 42 trimmed.
  auto both = parseQuota(toBytes(
      multistatus(response("/",
                           "<d:quota-available-bytes>-3</d:quota-available-bytes><d:quota-used-bytes> 42 "
                           "</d:quota-used-bytes>"))));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->used, 42);
  EXPECT_EQ(both->free, std::nullopt);
  EXPECT_EQ(parseQuota(toBytes(multistatus(response("/", "<d:getetag>x</d:getetag>")))), std::nullopt);
  // Quota is optional information: unreadable input gives no value here, where a listing would
  // throw.
  EXPECT_EQ(parseQuota(toBytes("garbage")), std::nullopt);
  // The older HTTP date form has a two-digit year, and 94 is read as 1994. An ISO 8601 date is
  // accepted too, and unknown text gives no value.
  EXPECT_EQ(parseDavDate(" Sunday, 06-Nov-94 08:49:37 GMT "), 784111777000);
  EXPECT_EQ(parseDavDate("2024-03-05T07:08:09Z"), 1709622489000);
  EXPECT_EQ(parseDavDate("yesterday"), std::nullopt);
}

// ---- chunk reader ----

class ListStream final : public ByteStream {
 public:
  explicit ListStream(std::vector<Bytes> chunks) : chunks_(std::move(chunks)) {}
  // An empty chunk is handed out like any other and only nullopt ends the stream, so a reader that
  // stops at an empty chunk would lose the rest.
  std::optional<Bytes> next() override {
    if (index_ >= chunks_.size()) return std::nullopt;
    return chunks_[index_++];
  }
  void cancel() override { cancelled = true; }
  bool cancelled = false;

 private:
  std::vector<Bytes> chunks_;
  size_t index_ = 0;
};

TEST(ChunkReader, CutsExactBlocksAcrossChunks) {
  // The chunks hold 3, 0, 4 and 5 bytes. A read of 10 takes three bytes from the last one, and the
  // reader must keep 11 and 12 for the next call.
  auto stream = std::make_unique<ListStream>(
      std::vector<Bytes>{Bytes{1, 2, 3}, Bytes{}, Bytes{4, 5, 6, 7}, Bytes{8, 9, 10, 11, 12}});
  // Ownership moves into the reader on the next line; this pointer is valid for as long as the
  // reader holds the stream.
  auto* raw = stream.get();
  ChunkReader reader(std::move(stream));
  EXPECT_EQ(reader.read(10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(reader.hasMore());
  // A read returns fewer bytes than asked only at the end of the stream, and nothing after that.
  EXPECT_EQ(reader.read(5), (Bytes{11, 12}));
  EXPECT_FALSE(reader.hasMore());
  EXPECT_TRUE(reader.read(3).empty());
  reader.cancel();
  EXPECT_TRUE(raw->cancelled);
}

// ---- against the stand-in ----

struct WebDavFixture {
  // One value sets both condition flags. True tells the store that the server evaluates
  // conditions, so no probe comes before a conditional write; nullopt leaves the store to find
  // out. Only the default folder is created in advance, so other folders start out absent.
  explicit WebDavFixture(WebDavStandIn::Options options = {}, const std::string& folder = "Photos/",
                         std::optional<bool> flags = true)
      : server(options),
        store(WebDavConfig(server.filesUrl() + folder, options.user, options.password, flags, flags),
              WebDavObjectStore::Options{.clock = &clock, .seed = 7}) {
    if (folder == "Photos/") server.makeFolder("/remote.php/dav/files/u1/Photos");
  }
  // The order of these members matters: the store is built from the clock's address and the
  // server's URL, so both must come before it, and it is destroyed before them.
  FakeClock clock;
  WebDavStandIn server;
  WebDavObjectStore store;

  size_t count(const std::string& method, const std::string& pathPart = "") const {
    auto log = server.requests();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      // Log lines begin with the method and a space, so the space keeps one method from matching a
      // longer one. An empty path part matches every line of that method.
      return line.starts_with(method + " ") && line.find(pathPart) != std::string::npos;
    }));
  }
};

TEST(WebDavStandIn, PutWithoutEntityTagAsksHeadAndRebuildsMissingFolders) {
  WebDavFixture f;
  // Returning nullopt lets the server answer by itself. Here the write is really performed and
  // only the headers are removed, so the store gets no tag and has to ask for it with HEAD.
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method != "PUT") return std::nullopt;
    auto answer = f.server.perform(r);
    answer.headers.clear();
    return answer;
  };
  auto info = f.store.put("a/b/c", toBytes("abc"));
  EXPECT_TRUE(info.etag.has_value());
  EXPECT_EQ(f.count("HEAD"), 1u);
  f.server.intercept = nullptr;
  // Removed behind the store's back, after it has already written into a/b. The first PUT fails,
  // the two folders are made again and the second PUT succeeds, hence two of each.
  f.server.removePath("/remote.php/dav/files/u1/Photos/a");
  f.server.clearRequests();
  f.store.put("a/b/d", toBytes("abd"));
  EXPECT_EQ(f.store.get("a/b/d"), toBytes("abd"));
  EXPECT_EQ(f.count("MKCOL"), 2u);
  EXPECT_EQ(f.count("PUT"), 2u);
}

TEST(WebDavStandIn, ConditionalWriteProbesFirstAndRefusesWhenConditionsAreIgnored) {
  WebDavFixture f({.evaluateConditions = false}, "Photos/", std::nullopt);
  // Nothing is known about the server yet, so the store tests it before sending the conditional
  // write. The server ignores conditions, and a plain write in place of a conditional one could
  // overwrite another writer's object. The key is therefore never sent.
  EXPECT_THROW(f.store.put("keys/k", toBytes("x"), {.ifNoneMatch = true}), UnsupportedCondition);
  EXPECT_EQ(f.store.learnedIfNoneMatch(), false);
  EXPECT_EQ(f.count("PUT", "/keys"), 0u);
  EXPECT_EQ(f.store.config().ifNoneMatch(), false);
  EXPECT_FALSE(f.store.capabilities().create);
}

TEST(WebDavStandIn, ProbeOfAWorkingServer) {
  WebDavFixture f({}, "Photos/", std::nullopt);
  // The argument is the address below which the probe may create folders.
  auto probe = f.store.probe(f.server.filesUrl());
  EXPECT_TRUE(probe.ok);
  EXPECT_TRUE(probe.ifNoneMatch);
  EXPECT_TRUE(probe.ifMatch);
  EXPECT_EQ(probe.dav, true);
  EXPECT_EQ(probe.detail, "server reachable, conditional writes supported");
  EXPECT_EQ(f.store.learnedChunking(), true);
  auto paths = f.server.paths();
  // Neither the probe's objects nor its folder stay.
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](auto& p) { return p.find("/probe") != p.npos; }), 0);
  EXPECT_EQ(probe.toString().find("p w"), std::string::npos);
}

TEST(WebDavStandIn, ProbeCreatesOnlyWhatWithinAllows) {
  {
    WebDavFixture f({}, "a/b/", std::nullopt);
    // Without an argument the probe may not create "a" above the configured folder. The failure
    // says nothing about conditions, so the learned flag stays unset.
    auto probe = f.store.probe();
    EXPECT_FALSE(probe.ok);
    ASSERT_TRUE(probe.error);
    EXPECT_EQ(probe.error->message(), "a folder above the address does not exist");
    EXPECT_EQ(probe.detail, "probe failed: a folder above the address does not exist, status 404");
    EXPECT_EQ(f.store.learnedIfMatch(), std::nullopt);
  }
  {
    WebDavFixture f({}, "a/b/", std::nullopt);
    auto probe = f.store.probe(f.server.filesUrl());
    EXPECT_TRUE(probe.ok) << probe.toString();
    EXPECT_EQ(f.count("MKCOL", "/a/"), 4u);  // b refused, a made, b made, then the probe folder
  }
  {
    WebDavFixture f({}, "Photos/", std::nullopt);
    f.server.intercept = [](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
      // A web page sent with status 200 is not a sign of WebDAV; the probe has to look at the
      // answer itself and not just at its status.
      if (r.method == "PROPFIND") return WebDavStandIn::Response{200, {}, "<html></html>"};
      return std::nullopt;
    };
    auto probe = f.store.probe(f.server.filesUrl() + "Photos/");
    ASSERT_TRUE(probe.error);
    EXPECT_EQ(probe.error->message(), "the server answered PROPFIND as no WebDAV server");
    EXPECT_EQ(probe.error->code(), "NotWebDav");
  }
}

TEST(WebDavStandIn, AFailedProbeTakesAwayTheFoldersItMade) {
  WebDavFixture f({}, "a/b/", std::nullopt);
  f.server.intercept = [](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    // The folders can be created but every write is refused as full, so the probe fails halfway
    // and has "a" and "b" to take back.
    if (r.method == "PUT") return WebDavStandIn::Response{507, {}, ""};
    return std::nullopt;
  };
  auto probe = f.store.probe(f.server.filesUrl());
  EXPECT_FALSE(probe.ok);
  ASSERT_TRUE(probe.error) << probe.toString();
  auto paths = f.server.paths();
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](auto& p) { return p.find("/a") != p.npos; }), 0)
      << ::testing::PrintToString(paths);
}

TEST(WebDavStandIn, WeakTagsAreRetriedAfterAPause) {
  // This server never accepts a weak tag: an If-Match write takes three rounds, a probe two.
  WebDavFixture f({.weakTags = true});
  auto first = f.store.put("k", toBytes("v1"));
  ASSERT_TRUE(first.etag && first.etag->starts_with("W/"));
  EXPECT_THROW(f.store.put("k", toBytes("v2"), {.ifMatch = first.etag}), PreconditionFailed);
  // One plain write and three rounds of the conditional one make four PUTs. The two pauses of 1100
  // ms lie between the rounds and pass the second after which a weak tag can turn strong.
  EXPECT_EQ(f.count("PUT", "Photos/k"), 4u);
  auto sleeps = f.clock.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(1100)), 2);
  auto probe = f.store.probe();
  EXPECT_FALSE(probe.ifMatch);
  EXPECT_EQ(probe.detail, "server refuses a matching If-Match");
  EXPECT_EQ(f.store.learnedIfMatch(), false);
  // The same write now fails with another error. Before the probe the refusal could have been a
  // lost race; now the store knows that the server cannot match this condition.
  EXPECT_THROW(f.store.put("k", toBytes("v2"), {.ifMatch = first.etag}), UnsupportedCondition);
}

// Apache refuses If-Match while the tag is weak and makes it strong a second after the write; on a slow
// machine the look after the refusal already sees the strong tag. Unchanged is unchanged: the write goes
// through. A tag that did change is a lost race.
TEST(WebDavStandIn, ARefusalWhoseTagTurnedStrongMeanwhileIsRetried) {
  WebDavFixture f;
  auto first = f.store.put("keys/k", toBytes("v1"));
  ASSERT_TRUE(first.etag && !first.etag->starts_with("W/"));
  // Exactly one conditional write is refused, although the object has not changed. The store has
  // to look at the current tag to tell this from a real conflict.
  int refusals = 1;
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method == "PUT" && !r.header("if-match").empty() && refusals > 0) {
      --refusals;
      return WebDavStandIn::Response{412, {}, ""};
    }
    return std::nullopt;
  };
  f.server.clearRequests();
  auto second = f.store.put("keys/k", toBytes("v2"), {.ifMatch = first.etag});
  EXPECT_FALSE(sameEtag(second.etag, first.etag));
  EXPECT_EQ(f.store.get("keys/k"), toBytes("v2"));
  EXPECT_EQ(f.count("PUT", "Photos/keys/k"), 2u);
  // The tag seen after the refusal is strong and equal to the one sent, so there is nothing to
  // wait for and the second PUT follows at once.
  EXPECT_TRUE(f.clock.sleeps().empty());

  // The plain write of v3 carries no If-Match and does not use up the refusal. The write of v4
  // does, and the look afterwards finds the tag of v3, so it must not be retried.
  refusals = 1;
  f.store.put("keys/k", toBytes("v3"));  // another writer gets in between
  EXPECT_THROW(f.store.put("keys/k", toBytes("v4"), {.ifMatch = second.etag}), PreconditionFailed);
  EXPECT_EQ(f.store.get("keys/k"), toBytes("v3"));
}

TEST(WebDavStandIn, RangesAndMissingObjects) {
  WebDavFixture f;
  f.store.put("r", toBytes("0123456789"));
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method != "GET") return std::nullopt;
    auto copy = r;
    copy.headers.erase("range");  // a server that ignores ranges
    return f.server.perform(copy);
  };
  // Both ends of the range are inclusive: 2 to 4 gives "234". The server sends all ten bytes, so
  // the store has to cut the range out itself, both here and in the stream that starts at 8.
  EXPECT_EQ(f.store.get("r", 2, 4), toBytes("234"));
  Bytes streamed;
  auto stream = f.store.openRead("r", 8);
  while (auto chunk = stream->next())
    streamed.insert(streamed.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(streamed, toBytes("89"));
  f.server.intercept = nullptr;
  // A missing object is an error for a copy, no value for head, and nothing at all for a delete,
  // which can therefore be repeated.
  EXPECT_THROW(f.store.copy("none", "x", 1), ObjectNotFound);
  EXPECT_EQ(f.store.head("none"), std::nullopt);
  f.store.deleteObject("none");
}

TEST(WebDavStandIn, CopiesCheckTheTargetAndSkipACopyOntoItself) {
  WebDavFixture f;
  f.store.put("src", toBytes("payload"));
  f.server.clearRequests();
  // The result is made from the size passed in, without asking the server. A real COPY of a file
  // onto itself is refused by WebDAV servers.
  EXPECT_EQ(f.store.copy("src", "src", 7).size, 7);
  EXPECT_TRUE(f.server.requests().empty());
  // A server that reports success but leaves a shorter file behind.
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method != "COPY") return std::nullopt;
    auto answer = f.server.perform(r);
    // The target is emptied after a successful COPY. The store expects 7 bytes, finds 0 and has to
    // report it although the status was fine.
    f.server.putFile("/remote.php/dav/files/u1/Photos/dst", "");
    return answer;
  };
  EXPECT_EQ(failureOf([&] { f.store.copy("src", "dst", 7); }).code(), "SizeMismatch");
}

TEST(WebDavStandIn, ConditionalWritesHoldALockThatIsAlwaysReleased) {
  WebDavFixture f;
  int locks = 0, unlocks = 0, busy = 0, puts = 0;
  std::optional<int> putStatus;
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method == "LOCK") {
      ++locks;
      // Counts down the LOCK requests still to be answered with 423, so a test can choose how long
      // the lock is held by someone else.
      if (busy > 0) {
        --busy;
        return WebDavStandIn::Response{423, {}, ""};
      }
      EXPECT_EQ(r.header("timeout"), "Second-30");
      return WebDavStandIn::Response{200, {{"Lock-Token", "<opaquelocktoken:t1>"}}, ""};
    }
    if (r.method == "UNLOCK") {
      ++unlocks;
      EXPECT_EQ(r.header("lock-token"), "<opaquelocktoken:t1>");
      return WebDavStandIn::Response{204, {}, ""};
    }
    if (r.method == "PUT") {
      ++puts;
      // A write under a lock must present the token in the If header, or the server would refuse
      // it as locked. A plain write must not carry one.
      EXPECT_EQ(r.header("if"), r.header("if-none-match").empty() ? "" : "(<opaquelocktoken:t1>)");
      if (putStatus) return WebDavStandIn::Response{*putStatus, {}, ""};
    }
    return std::nullopt;
  };
  f.store.put("keys/k", toBytes("v1"), {.ifNoneMatch = true});
  EXPECT_EQ(f.store.learnedLocking(), true);  // from the OPTIONS answer "1, 2"
  EXPECT_THROW(f.store.put("keys/k", toBytes("v2"), {.ifNoneMatch = true}), PreconditionFailed);
  putStatus = 507;
  EXPECT_THROW(f.store.put("keys/n", toBytes("v2"), {.ifNoneMatch = true}), StoreFull);
  // Three writes, three locks: one stored, one refused by its condition and one stopped by a full
  // server. Each path gives its lock back.
  EXPECT_EQ(locks, 3);
  EXPECT_EQ(unlocks, 3);
  // Another writer holds the lock: waited for like a busy server, then given up.
  putStatus.reset();
  // Two answers of 423 and then a lock make three requests, which takes the count from 3 to 6.
  busy = 2;
  f.store.put("keys/m", toBytes("v1"), {.ifNoneMatch = true});
  EXPECT_EQ(locks, 6);
  // More refusals than the store has attempts. It gives up after four LOCK requests, as the final
  // count of 10 shows. No PUT is sent without the lock, and since none was obtained there is none
  // to release, so unlocks stays at 4.
  busy = 10;
  puts = 0;
  auto refused = failureOf([&] { f.store.put("keys/o", toBytes("v1"), {.ifNoneMatch = true}); });
  EXPECT_EQ(refused.className(), std::string("StoreUnavailable"));
  EXPECT_EQ(refused.status(), 423);
  EXPECT_EQ(puts, 0);
  EXPECT_EQ(unlocks, 4);
  // Plain writes take no lock.
  f.store.put("keys/p", toBytes("v1"));
  EXPECT_EQ(locks, 10);
}

// ---- chunked uploads ----

TEST(WebDavChunks, UploadsRootAndRefusals) {
  WebDavFixture f;
  ASSERT_TRUE(f.store.uploadsRoot());
  // The upload area is derived from the files address of the same user. The plain address below
  // does not have that form, so there is no upload area and multipart is reported as unavailable.
  EXPECT_EQ(f.store.uploadsRoot()->path, "/remote.php/dav/uploads/u1/");
  FakeClock clock;
  WebDavObjectStore plain(WebDavConfig(f.server.baseUrl() + "/dav/Photos", "u1", "p w "),
                          WebDavObjectStore::Options{.clock = &clock});
  EXPECT_FALSE(plain.uploadsRoot());
  EXPECT_FALSE(plain.capabilities().multipart);
  try {
    plain.createMultipartUpload("x");
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "this server has no chunked uploads");
  }
  f.server.clearRequests();
  // Part numbers run from 1 to 10,000, and these are the first values outside. They are refused
  // before a request is made, and an upload id the store did not issue is ignored on abort, so the
  // log stays empty.
  for (int bad : {0, 10'001}) {
    try {
      f.store.uploadPart("x", "ombrel-00000000000000000000000000000000", bad, toBytes("x"));
      FAIL();
    } catch (const StoreException& e) {
      EXPECT_EQ(e.code(), "InvalidArgument");
    }
  }
  f.store.abortMultipartUpload("x", "someone-elses");
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(WebDavChunks, CompleteChecksPartsAndSurvivesALostMoveAnswer) {
  WebDavFixture f;
  std::string id = f.store.createMultipartUpload("big/file");
  auto p1 = f.store.uploadPart("big/file", id, 1, toBytes("aaaa"));
  auto p2 = f.store.uploadPart("big/file", id, 2, toBytes("bb"));
  auto p3 = f.store.uploadPart("big/file", id, 3, toBytes("c"));
  // The part tag begins with the size of the part, here four bytes.
  EXPECT_EQ(normalizeEtag(p1.etag).substr(0, 2), "4-");
  try {
    // Part 2 was uploaded but is not in the list. Joining 1 and 3 would give a file with a hole,
    // so it is refused, and the upload remains usable for the second try.
    f.store.completeMultipartUpload("big/file", id, {p1, p3});
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.code(), "InvalidPart");
  }
  bool lost = false;
  f.server.intercept = [&](const WebDavStandIn::Request& r) -> std::optional<WebDavStandIn::Response> {
    if (r.method != "MOVE" || lost) return std::nullopt;
    lost = true;
    // The MOVE takes effect but its answer is replaced with 503, once. The retry finds the chunks
    // gone, and the store must see from the target that the work is already done.
    f.server.perform(r);
    return WebDavStandIn::Response{503, {}, ""};
  };
  // The parts are passed out of order and joined by number: 4, 2 and 1 bytes give "aaaabbc".
  auto info = f.store.completeMultipartUpload("big/file", id, {p3, p1, p2});
  EXPECT_EQ(info.size, 7);
  EXPECT_EQ(f.store.get("big/file"), toBytes("aaaabbc"));
  try {
    f.store.completeMultipartUpload("big/file", "not-ours", {p1});
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.code(), "NoSuchUpload");
  }
}

StreamOpener openerOf(size_t size, size_t extra = 0) {
  // The offset is ignored and each call builds a new stream from the beginning. With extra set,
  // the stream yields more than the announced size. The byte pattern makes a wrong cut visible,
  // and the stream is handed out in pieces of at most 1 MiB.
  return [=](int64_t) {
    Bytes bytes(size + extra);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i * 7);
    return std::make_unique<BytesStream>(std::move(bytes), 1 << 20);
  };
}

TEST(WebDavChunks, StreamedWritesGoInChunksFromSixteenMebibytes) {
  WebDavFixture f;
  // One byte below 16 MiB is still a single PUT. At exactly 16 MiB the body goes up as two chunks,
  // and a MOVE of ".file" joins them at the target.
  f.store.putStream("one", 16'777'215, openerOf(16'777'215));
  EXPECT_EQ(f.count("PUT"), 1u);
  f.server.clearRequests();
  auto info = f.store.putStream("two", 16'777'216, openerOf(16'777'216));
  EXPECT_EQ(info.size, 16'777'216);
  EXPECT_EQ(f.count("PUT", "/uploads/"), 2u);
  EXPECT_EQ(f.count("MOVE", "/.file"), 1u);
  Bytes tail;
  // The last six bytes come from the end of the second chunk, so a wrong order or a lost byte at
  // the seam would show here.
  for (size_t i = 16'777'210; i < 16'777'216; ++i)
    tail.push_back(static_cast<uint8_t>(i * 7));
  EXPECT_EQ(f.store.get("two", 16'777'210), tail);
}

TEST(WebDavChunks, AStreamThatRunsLongLeavesNoUploadFolder) {
  WebDavFixture f;
  try {
    f.store.putStream("long", 16'777'216, openerOf(16'777'216, 1));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "stream ran long");
    EXPECT_EQ(e.code(), "SizeMismatch");
  }
  // Upload folders have names that begin with "ombrel-". The extra byte is noticed only after
  // chunks have gone up, so the failing write has to remove its folder and must leave no object
  // under the key.
  for (const auto& p : f.server.paths())
    EXPECT_FALSE(p.find("/ombrel-") != std::string::npos) << p;
  EXPECT_EQ(f.store.head("long"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::storage

namespace ombrel::storage {
namespace {

// Real servers: Apache evaluates both conditions; rclone stores conditional writes without
// evaluating them.
TEST(WebDavRealServers, ProbeTellsWhichServersEvaluateConditions) {
  if (ombrel::testing::ApacheWebDav::available()) {
    ombrel::testing::ApacheWebDav apache;
    WebDavObjectStore store(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
    auto probe = store.probe(apache.rootUrl());
    EXPECT_TRUE(probe.ok) << probe.toString();
    EXPECT_TRUE(probe.ifNoneMatch);
    EXPECT_TRUE(probe.ifMatch);
    // The address has no upload area, so the probe settles that chunking is not available and
    // writes there stay whole.
    EXPECT_EQ(store.learnedChunking(), false);
    EXPECT_EQ(store.config().toJson().value("ifMatch", false), true);
    EXPECT_EQ(store.learnedLocking(), true);  // "DAV: 1,2" and "DAV: <…>" in two lines
    WebDavObjectStore wrong(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), "wrong"));
    auto refused = wrong.probe();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.detail, "probe failed: the server refused the credentials, status 401");
    EXPECT_EQ(refused.toString().find("wrong"), std::string::npos);
  }
  if (ombrel::testing::RcloneWebDav::available()) {
    ombrel::testing::RcloneWebDav rclone;
    WebDavObjectStore store(WebDavConfig(rclone.rootUrl() + "lib/", rclone.user(), rclone.password()));
    auto probe = store.probe(rclone.rootUrl());
    // A server that ignores conditions is still usable for plain writes, so the probe succeeds and
    // records both flags as false.
    EXPECT_TRUE(probe.ok) << probe.toString();
    EXPECT_FALSE(probe.ifNoneMatch);
    EXPECT_FALSE(probe.ifMatch);
    EXPECT_EQ(probe.detail, "server does not evaluate If-None-Match; server does not evaluate If-Match");
    auto info = store.put("a/b", toBytes("no tag on PUT"));
    EXPECT_EQ(info.size, 13);
  }
}

}  // namespace
}  // namespace ombrel::storage

namespace ombrel::storage {
namespace {

// Apache checks If-None-Match and If-Match before the body arrives and without a lock: two
// devices writing the same key at once could both succeed. Each round races two stores on one key.
TEST(WebDavRealServers, ApacheRacingConditionalWritesHaveOneWinner) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ombrel::testing::ApacheWebDav apache;
  WebDavConfig config(apache.rootUrl() + "lib/", apache.user(), apache.password());
  // Besides checking the server, this probe creates the "lib" folder that both racing stores write
  // into.
  ASSERT_TRUE(WebDavObjectStore(config).probe(apache.rootUrl()).ok);
  // Both conditions are given as known and chunking as absent, so neither store starts a probe of
  // its own in the middle of a race.
  WebDavConfig known = config.copyWith(true, true, false);
  WebDavObjectStore first(known), second(known);
  constexpr int kRounds = 12;
  Bytes body(1024, 'a');

  // One folder per round: Apache keeps the locks of not yet existing files of one folder in a list
  // that concurrent requests can overwrite, which leaves a lock behind until it expires.
  auto keyOf = [](const std::string& prefix, int round) { return prefix + std::to_string(round) + "/key"; };
  std::set<std::string> staleLocks;
  auto race = [&](const std::string& prefix, const std::vector<PutOptions>& options) {
    // Round r owns the slots 2r and 2r+1. Each thread writes only its own element and the results
    // are read after the joins, so no mutex is needed.
    std::vector<std::string> outcome(2 * kRounds);
    // Holds back all 24 writers until the last one has started, so that the two of a round really
    // meet.
    std::latch start(2 * kRounds);
    std::vector<std::thread> writers;
    for (int i = 0; i < 2 * kRounds; ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      writers.emplace_back([&, i] {
        // Even numbers write through the first store and odd ones through the second. Writer 5 is
        // the second store in round 2, and its body starts with "1".
        WebDavObjectStore& store = i % 2 ? second : first;
        Bytes mine = body;
        mine[0] = static_cast<uint8_t>('0' + i % 2);
        start.arrive_and_wait();
        try {
          store.put(keyOf(prefix, i / 2), mine, options[i / 2]);
          outcome[i] = "won";
        } catch (const PreconditionFailed&) {
          outcome[i] = "refused";
        } catch (const StoreException& e) {
          outcome[i] = e.toString();
        }
      });
    }
    for (auto& w : writers)
      w.join();
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> pair{outcome[2 * round], outcome[2 * round + 1]};
      // Sorting makes the pair independent of who won, since "refused" comes before "won".
      std::sort(pair.begin(), pair.end());
      // Under load Apache can lose a lock from its own bookkeeping and then answers 423 until it expires:
      // the loser is then told to try again, which is still never a second winner.
      if (pair.front().find("Http423") != std::string::npos) {
        staleLocks.insert(keyOf(prefix, round));
        pair.front() = "refused";
      }
      EXPECT_EQ(pair, (std::vector<std::string>{"refused", "won"})) << prefix << round;
      int winner = outcome[2 * round] == "won" ? 0 : 1;
      // The stored body must belong to the writer that was told it had won; a refused write that
      // still got through would show in the first byte.
      EXPECT_EQ(first.get(keyOf(prefix, round))[0], '0' + winner) << prefix << round;
    }
  };

  race("create/", std::vector<PutOptions>(kRounds, PutOptions{.ifNoneMatch = true}));
  std::vector<PutOptions> replaces;
  for (int round = 0; round < kRounds; ++round) {
    auto info = first.put(keyOf("replace/", round), toBytes("v0"));
    // Both writers of a round get the same tag, so whichever comes second holds one that is out of
    // date.
    replaces.push_back(PutOptions{.ifMatch = info.etag});
  }
  race("replace/", replaces);

  // No lock is left behind: a writer that does not wait at all still gets through. A lock Apache lost from
  // its own list (its token then refused, the write tried again under a new lock) stays until it expires.
  WebDavObjectStore impatient(known, WebDavObjectStore::Options{.attempts = 1});
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& key : {keyOf("create/", round), keyOf("replace/", round)}) {
      if (staleLocks.count(key)) continue;  // Apache's own lost lock, not ours
      try {
        impatient.put(key, toBytes("after"));
      } catch (const StoreException& e) {
        // Only a held lock is tolerated here. The key goes into a set, so one lock seen in both
        // phases counts once.
        EXPECT_NE(e.toString().find("Http423"), std::string::npos) << key << ": " << e.toString();
        staleLocks.insert(key);
      }
    }
  }
  // Most rounds must still see the plain refusal; a run full of 423s would hide a broken lock release.
  EXPECT_LE(staleLocks.size(), static_cast<size_t>(kRounds / 2));
}

StreamOpener bytesOpener(const std::string& text) {
  // The text is copied into the opener, which may be called after the argument is gone. Each call
  // gives a fresh stream, so a repeated write starts again from the first byte.
  return [text](int64_t) { return std::make_unique<BytesStream>(toBytes(text)); };
}

// nginx answers 500, not 404 or 409, to a write into a folder that someone removed.
TEST(WebDavRealServers, NginxWritesMakeAVanishedFolderAgain) {
  if (!ombrel::testing::NginxWebDav::available()) GTEST_SKIP() << "nginx is not installed";
  ombrel::testing::NginxWebDav nginx;
  FakeClock clock;  // the retries of the 500 answers do not wait
  WebDavObjectStore store(WebDavConfig(nginx.rootUrl() + "lib/", nginx.user(), nginx.password()),
                          WebDavObjectStore::Options{.clock = &clock});
  ASSERT_TRUE(store.probe(nginx.rootUrl()).ok);
  store.put("top", toBytes("top"));
  // Deletes on disk, past the server, so the store still believes that a/b exists. It runs before
  // each kind of write, because put, putStream and copy must each recover by themselves.
  auto removeFolder = [&] { std::filesystem::remove_all(nginx.dataDir() / "lib" / "a"); };
  store.put("a/b/one", toBytes("one"));
  removeFolder();
  EXPECT_EQ(store.put("a/b/two", toBytes("two")).size, 3);
  removeFolder();
  EXPECT_EQ(store.putStream("a/b/three", 5, bytesOpener("three")).size, 5);
  removeFolder();
  EXPECT_EQ(store.copy("top", "a/b/four", 3).size, 3);
  EXPECT_EQ(store.get("a/b/four"), toBytes("top"));
  // Confirms that the folder really was removed in between: only what was written after the last
  // removal is there.
  EXPECT_EQ(store.head("a/b/two"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::storage
