#include "features/viewer/video/video_range_server.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <regex>

#include "core_crypto/src/guarded_key.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/library/originals/chunked_original.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "features/viewer/video/tests/range_fixtures.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer {
namespace {

using fixtures::Answer;
using fixtures::FakeSource;
using fixtures::fetch;
using fixtures::Request;
using testing::spinUntil;

// Cuts out bytes from start up to but not including end; both must lie within the data.
std::string text(const Bytes& bytes, int64_t start, int64_t end) {
  return std::string(bytes.begin() + start, bytes.begin() + end);
}

// Three answers are possible. A part has inclusive bounds, the whole is given for a header that is
// malformed or names several ranges, and not satisfiable is for a range that holds no byte of the
// file. With 1000 bytes, "bytes=-500" starts at 1000 - 500 and gives 500 to 999, while
// "bytes=-2000" asks for more than there is and gives 0 to 999.
TEST(RangeParseTest, AnswersEveryShapeWithoutOverflow) {
  using R = RangeAnswer;
  // Twenty nines do not fit into 64 bits, so the parser has to cap the number instead of letting
  // it wrap. As a start it lies past the end, as an end or a suffix length it is cut to the file.
  const std::string twenty(20, '9');
  const struct {
    std::string value;
    int64_t total;
    R answer;
  } cases[] = {
      {"bytes=0-", 1000, R::part(0, 999)},
      {"bytes=0-99999", 1000, R::part(0, 999)},
      {"bytes=500-400", 1000, R::whole()},
      {"bytes=1000-", 1000, R::notSatisfiable()},
      {"bytes=-500", 1000, R::part(500, 999)},
      {"bytes=-2000", 1000, R::part(0, 999)},
      {"bytes=-0", 1000, R::notSatisfiable()},
      {"bytes=-", 1000, R::whole()},
      {"  BYTES = 10 - 20  ", 1000, R::part(10, 20)},
      {"bytes=0-1,5-6", 1000, R::whole()},
      {"bytes=" + twenty + "-", 1000, R::notSatisfiable()},
      {"bytes=0-" + twenty, 1000, R::part(0, 999)},
      {"bytes=-" + twenty, 1000, R::part(0, 999)},
      {"bytes=" + twenty + "-" + twenty, 1000, R::notSatisfiable()},
      {"bytes=9223372036854775807-", 1000, R::notSatisfiable()},
      {"bytes=10-9223372036854775807", 1000, R::part(10, 999)},
      {"bytes=-9223372036854775807", 1000, R::part(0, 999)},
      {"items=0-10", 1000, R::whole()},
      {"bytes=-1-5", 1000, R::whole()},
      {"bytes=a-5", 1000, R::whole()},
      {"bytes 0-5", 1000, R::whole()},
      {"", 1000, R::whole()},
      {"bytes=0-", 0, R::notSatisfiable()},
      {"bytes=-5", 0, R::notSatisfiable()},
      {"bytes=999-999", 1000, R::part(999, 999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parseRange(c.value, c.total), c.answer);
  }
}

// The asked type is matched whatever its case, and quicktime gives mov although qt comes first in
// its row. A type that is unknown, has no extension or has an overlong one ends at mp4, so the
// address gets an extension in each case.
TEST(RangeParseTest, ExtensionsComeFromTheTypeTable) {
  const std::string table =
      "# comment\nvideo/mp4\t\t\tmp4 mpg4\nvideo/x-msvideo  avi\nvideo/odd  toolongext\nvideo/bare\n"
      "video/quicktime qt mov\nvideo/Upper M4V\n";
  const std::pair<std::string, std::string> cases[] = {
      {"video/mp4", "mp4"},  {"VIDEO/X-MSVIDEO", "avi"}, {"video/quicktime", "mov"}, {"video/odd", "mp4"},
      {"video/bare", "mp4"}, {"video/unknown", "mp4"},   {"video/upper", "mp4"},     {"", "mp4"},
  };
  for (const auto& [mime, ext] : cases)
    EXPECT_EQ(videoExtensionIn(table, mime), ext) << mime;
}

// The pattern is anchored at both ends, so padding or a longer token fails. Both tokens come from
// the same process, one right after the other, and must still differ.
TEST(RangeParseTest, TokensAreFortyThreeUrlSafeCharactersAndDiffer) {
  const std::regex shape("^[A-Za-z0-9_-]{43}$");
  const auto a = newVideoToken();
  const auto b = newVideoToken();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
  EXPECT_NE(a, b);
}

// A server over 1000 known bytes. The teardown expects exactly one close of the source, so each
// test on this fixture checks that too, including those that have closed the server themselves.
class RangeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes bytes(1000);
    // Steps of 7 through the 26 letters repeat only after 26 bytes, so a body that is off by one
    // or a few bytes does not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>('a' + i * 7 % 26);
    source = std::make_shared<FakeSource>(bytes);
    server = VideoRangeServer::start(source);
  }
  void TearDown() override {
    server.reset();
    EXPECT_EQ(source->closes.load(), 1);
  }
  std::string url() const { return server->url().toString().toStdString(); }
  Answer get(std::vector<std::string> headers = {}, std::string method = "GET") {
    return fetch(Request{url(), std::move(headers), std::move(method)});
  }
  // What a hand-written request gets back, up to the server's hang-up.
  std::string raw(const std::string& request) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", server->port());
    EXPECT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QByteArray answer;
    // The answer may come in pieces, so it is collected while waiting, and the server's hang-up
    // marks its end.
    spinUntil([&] {
      answer += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Takes whatever is still buffered once the connection is gone.
    answer += socket.readAll();
    return answer.toStdString();
  }

  std::shared_ptr<FakeSource> source;
  std::unique_ptr<VideoRangeServer> server;
};

TEST_F(RangeServerTest, TheUrlIsLoopbackWithATokenPath) {
  // The token is the whole first part of the path. The name after it carries the extension for the
  // source's type.
  const QUrl address = server->url();
  EXPECT_EQ(address.scheme(), "http");
  EXPECT_EQ(address.host(), "127.0.0.1");
  EXPECT_EQ(address.port(), server->port());
  EXPECT_TRUE(std::regex_match(address.path().toStdString(), std::regex("^/[A-Za-z0-9_-]{43}/video\\.mp4$")));
}

TEST_F(RangeServerTest, AnswersEachRangeAsTheTableSays) {
  const std::string twenty(20, '1');
  const struct {
    std::string range;
    long status;
    std::optional<std::string> contentRange;
    int64_t from, to;  // body bytes, end exclusive
  } cases[] = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-99999", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=500-400", 200, std::nullopt, 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=-500", 206, "bytes 500-999/1000", 500, 1000},
      {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=-", 200, std::nullopt, 0, 1000},
      {"BYTES = 10 - 20", 206, "bytes 10-20/1000", 10, 21},
      {"bytes=0-1,5-6", 200, std::nullopt, 0, 1000},
      {"bytes=" + twenty + "-", 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const Answer answer = get({"Range: " + c.range});
    EXPECT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("content-range"), c.contentRange);
    EXPECT_EQ(answer.body, text(source->data, c.from, c.to));
    EXPECT_EQ(answer.header("content-length"), std::to_string(c.to - c.from));
    EXPECT_EQ(answer.header("accept-ranges"), "bytes");
    EXPECT_EQ(answer.header("cache-control"), "no-store");
    EXPECT_EQ(answer.header("content-type"), "video/mp4");
  }
  // Reads start at the range, never at byte 0.
  std::lock_guard lock(source->mutex);
  // The suffix of 500 bytes must show up as a read from 500 to 1000, with the end exclusive.
  EXPECT_NE(
      std::find(source->reads.begin(), source->reads.end(), std::make_pair<int64_t, int64_t>(500, 1000)),
      source->reads.end());
}

TEST_F(RangeServerTest, TwoRangesAHeadAndNoRangeGetTheWhole) {
  // Two Range headers are treated like a list of ranges: the client gets the whole with status
  // 200.
  const Answer two = get({"Range: bytes=0-9", "Range: bytes=10-19"});
  EXPECT_EQ(two.status, 200);
  EXPECT_EQ(two.body.size(), 1000u);
  // HEAD ignores the range as well and tells the full length without sending a body.
  const Answer head = get({"Range: bytes=0-9"}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "1000");
  EXPECT_EQ(head.header("content-range"), std::nullopt);
  EXPECT_TRUE(head.body.empty());
  const Answer plain = get();
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, text(source->data, 0, 1000));
  EXPECT_EQ(plain.header("connection"), "close");
}

TEST_F(RangeServerTest, RefusesForeignPathsHostsQueriesAndMethods) {
  const std::string base = url();
  std::string changed = base;
  // The search begins at 8 to get past the two slashes after "http:", so it finds the one before
  // the token.
  const auto slash = changed.find('/', 8);  // the token's first character
  // The replacement is also a token character, so the address keeps its shape and only its value
  // is wrong.
  changed[slash + 1] = changed[slash + 1] == 'A' ? 'B' : 'A';
  const std::string port = std::to_string(server->port());
  // Each request differs from a good one in a single point, so its 404 can only come from that
  // check. Host must name both the address and the server's port. A bare "Host:" makes curl leave
  // the header out.
  const struct {
    std::string name;
    Request request;
  } refused[] = {
      {"query", {base + "?a=1", {}}},
      {"changed token", {changed, {}}},
      {"token alone", {base.substr(0, base.rfind('/')), {}}},
      {"longer path", {base + "x", {}}},
      {"host name", {base, {"Host: localhost:" + port}}},
      {"no port", {base, {"Host: 127.0.0.1"}}},
      {"other port", {base, {"Host: 127.0.0.1:1"}}},
      {"no host", {base, {"Host:"}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Answer answer = fetch(c.request);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.header("connection"), "close");
    EXPECT_EQ(answer.header("content-length"), "0");
    EXPECT_TRUE(answer.body.empty());
  }
  // A wrong method on the right address is told apart from a wrong address: 405, with the methods
  // that would work.
  const Answer post = get({}, "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("allow"), "GET, HEAD");
  EXPECT_EQ(post.header("content-length"), "0");

  const std::string path = server->path();
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  // Cases that need a bare socket. A question mark with nothing after it still counts as a query,
  // and a second Host header is refused even when both are the same.
  EXPECT_EQ(raw("GET " + path + "? HTTP/1.1\r\n" + host + "\r\n").substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(raw("GET " + path + " HTTP/1.1\r\n" + host + host + "\r\n").substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(raw("garbage\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  // A request that runs on for 20'000 bytes without a line end gets no answer at all, only the
  // hang-up.
  EXPECT_EQ(raw(std::string(20'000, 'G')), "");
  EXPECT_TRUE(spinUntil([&] { return server->connections() == 0; }));
}

TEST_F(RangeServerTest, AnEmptySourceAnswersZeroOrNotSatisfiable) {
  auto empty = std::make_shared<FakeSource>(Bytes{});
  auto other = VideoRangeServer::start(empty);
  const std::string address = other->url().toString().toStdString();
  const Answer whole = fetch({address, {}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-length"), "0");
  // No range can hold a byte of an empty file, so even "bytes=0-" is refused, while a request
  // without a range succeeds with length 0.
  const Answer ranged = fetch({address, {"Range: bytes=0-"}});
  EXPECT_EQ(ranged.status, 416);
  EXPECT_EQ(ranged.header("content-range"), "bytes */0");
  // Closing twice must reach the source only once.
  other->close();
  other->close();
  EXPECT_EQ(empty->closes.load(), 1);
}

TEST_F(RangeServerTest, AfterCloseNothingIsServedAndTheSourceClosedOnce) {
  EXPECT_EQ(get().status, 200);
  server->close();
  server->close();
  EXPECT_TRUE(server->isClosed());
  EXPECT_EQ(source->closes.load(), 1);
  // The request now fails at the connection and not with an HTTP status, because nothing listens
  // on the port any more.
  EXPECT_NE(get().code, CURLE_OK);
}

TEST_F(RangeServerTest, ASourceThatFailsAtOnceGets502WithoutABody) {
  // The very first block fails. The server has sent no status by then, so it can still answer 502
  // and leave out the range headers.
  source->failAtBlock = 0;
  const Answer answer = get({"Range: bytes=10-"});
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.header("content-length"), "0");
  EXPECT_EQ(answer.header("content-range"), std::nullopt);
  EXPECT_EQ(answer.header("content-type"), "video/mp4");
  EXPECT_TRUE(answer.body.empty());
  // The same connection goes on serving; a later read that works is answered.
  source->failAtBlock = -1;
  EXPECT_EQ(get().status, 200);
  EXPECT_TRUE(spinUntil([&] { return server->connections() == 0; }));
}

TEST_F(RangeServerTest, ASourceThatFailsMidBodyCutsTheConnection) {
  // Blocks 0, 1 and 2 go out before this one fails, 300 bytes in all. Status 200 and the full
  // length are already sent, so cutting the connection is the only way left to tell the client
  // that the body is incomplete.
  source->failAtBlock = 3;
  const Answer answer = get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.code, CURLE_OK);
  EXPECT_EQ(answer.body, text(source->data, 0, 300));
  EXPECT_TRUE(spinUntil([&] { return server->connections() == 0 && server->openConnections() == 0; }));
}

TEST(RangeServerHangUpTest, AClientThatHangsUpFreesItsConnectionAndChunkAtOnce) {
  // 32 MiB in 1 MiB blocks: far more than the sockets buffer, so the server is mid-body when the
  // client goes.
  auto source = std::make_shared<FakeSource>(Bytes(32 << 20, 7), "video/quicktime", 1 << 20);
  auto server = VideoRangeServer::start(source);
  EXPECT_TRUE(server->path().ends_with("/video.mov"));
  // The client stops taking data after 100'000 bytes, which curl reports as a write error.
  const Answer answer = fetch({server->url().toString().toStdString(), {}, "GET", 100'000});
  EXPECT_EQ(answer.code, CURLE_WRITE_ERROR);
  EXPECT_TRUE(spinUntil([&] { return server->connections() == 0; }));
  EXPECT_EQ(server->openConnections(), 0);
  // The block being sent when the client left must be freed as well, not only the connection.
  EXPECT_TRUE(spinUntil([&] { return source->livePieces->load() == 0; }));
  // Fewer than all 32 blocks shows that reading stopped with the client. The source itself stays
  // open, because another request may follow.
  EXPECT_LT(source->blocksHanded.load(), 32);
  EXPECT_EQ(source->closes.load(), 0);
}

TEST(RangeServerHangUpTest, ClosingMidBodyDropsTheConnectionAndEndsTheHeldRead) {
  auto source = std::make_shared<FakeSource>(Bytes(4 << 20, 3), "video/mp4", 1 << 20);
  // The source now stalls its reads, so the request is still unanswered or in mid-body when the
  // server closes.
  source->held = true;
  auto server = VideoRangeServer::start(source);
  std::atomic<bool> done{false};
  Answer answer;
  // The client needs a thread of its own, since fetch returns only when the request is over and
  // this thread has to close the server before that.
  std::thread client([&] {
    answer = fetch({server->url().toString().toStdString(), {}});
    done = true;
  });
  // fetch spins its own loop; this one waits for the body to start.
  spinUntil([&] { return server->openConnections() == 1; });
  EXPECT_EQ(server->openConnections(), 1);
  server->close();
  // The connections must be gone when close returns, without another turn of the event loop.
  EXPECT_EQ(server->connections(), 0);
  // Spinning before the join keeps this thread's events running while the client waits for its
  // connection to end. The answer is read only after the join, so it needs no lock.
  spinUntil([&] { return done.load(); });
  client.join();
  EXPECT_NE(answer.code, CURLE_OK);
  EXPECT_LE(answer.body.size(), size_t{1} << 20);
  EXPECT_TRUE(spinUntil([&] { return server->connections() == 0 && source->livePieces->load() == 0; }));
}

TEST(RangeServerStoreTest, StreamsAnEncryptedOriginalFromTheS3StandInByteForByte) {
  ombrel::testing::S3StandIn stand;
  const auto& o = stand.options();
  auto s3 = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(stand.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto faulty = std::make_shared<library::fixtures::FaultyStore>(*s3);
  const auto key = crypto::GuardedKey::random(32);
  // 321 bytes more than 40 × 65536, so the data does not end on a multiple of 65536; the last
  // request below asks for just this rest.
  const Bytes plain = library::fixtures::patterned(40 * 65536 + 321);
  const Bytes object = library::fixtures::sealChunkedWith(plain, key, 16);
  stand.store().put("files/v/original", object);
  // Opened from the first 24 bytes of the sealed object and its sealed size, not the plain one.
  // The callback refers to the local key, which is declared earlier and so outlives the original.
  auto original = library::ChunkedOriginal::open(
      faulty, "files/v/original", ByteView(object).first(24), static_cast<int64_t>(object.size()),
      [&key] { return key.copy(); }, "video/quicktime");
  auto server = VideoRangeServer::start(original);
  const std::string address = server->url().toString().toStdString();
  EXPECT_TRUE(address.ends_with("/video.mov"));

  // A store read cut short fails before the first bytes: 502, and the next try reads again.
  faulty->shortGets = 1;
  const Answer cut = fetch({address, {"Range: bytes=" + std::to_string(30 * 65536) + "-"}});
  EXPECT_EQ(cut.status, 502);
  // The one fault is used up, so the same request can succeed when it is sent again.
  EXPECT_EQ(faulty->shortGets.load(), 0);
  const Answer again = fetch({address, {"Range: bytes=" + std::to_string(30 * 65536) + "-"}});
  EXPECT_EQ(again.status, 206);
  EXPECT_EQ(again.body, text(plain, 30 * 65536, static_cast<int64_t>(plain.size())));

  const Answer whole = fetch({address, {}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, text(plain, 0, static_cast<int64_t>(plain.size())));
  // Begins 17 bytes past a multiple of 65536 and runs for 100'000 bytes, so the range crosses the
  // next multiple and starts and ends between two of them.
  const int64_t middle = 20 * 65536 + 17;
  const Answer part =
      fetch({address, {"Range: bytes=" + std::to_string(middle) + "-" + std::to_string(middle + 99999)}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, text(plain, middle, middle + 100000));
  const Answer tail = fetch({address, {"Range: bytes=-321"}});
  EXPECT_EQ(tail.body,
            text(plain, static_cast<int64_t>(plain.size()) - 321, static_cast<int64_t>(plain.size())));

  // Closing the server has to reach the original behind it.
  server->close();
  EXPECT_TRUE(original->closed());
}

}  // namespace
}  // namespace ombrel::viewer
