/*
 * Drives the HTTP layer below the stores against a local server, covering retries, token renewal,
 * aborts, body lengths, stalled or cut streams, and a few helpers for time and addresses. A test
 * registers its handlers, starts the server, and then sends through ProviderHttp or the bare
 * HttpClient. Handlers run on the server's threads, so what they share with the test is atomic or
 * guarded by a mutex. The fake clock records backoff waits and can be moved forward, so retries
 * and stalls need no real waiting.
 */
#include "core_storage/src/common/provider_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "core_storage/src/common/http_time.h"
#include "testing/src/chunk_stream.h"
#include "testing/src/fake_clock.h"
#include "testing/src/http_test_server.h"

namespace ombrel::storage {
namespace {

using ombrel::testing::FakeClock;
using ombrel::testing::HttpTestServer;

// Members are built from top to bottom, and the later ones depend on it: the client takes the
// clock, and http takes both.
struct Fixture {
  HttpTestServer server;  // outlives the client, whose kept connections close first
  FakeClock clock;
  HttpClient client{clock};
  ProviderHttp http{client, clock};
  // Counted up by handlers on server threads and read by the test, hence atomic.
  std::atomic<int> requests = 0;

  // Called after the server has started, as the address comes from its base URL. Tests that need
  // another method or a body change the returned request.
  ProviderRequest get(const std::string& path) {
    ProviderRequest request;
    request.url = server.baseUrl() + path;
    return request;
  }
};

TEST(ProviderHttp, RetriesBusyAnswersWithBackoff) {
  Fixture f;
  f.server.server().Get("/busy", [&](const httplib::Request&, httplib::Response& res) {
    // The first three requests get 503 and the fourth 200, so success comes on the last permitted
    // attempt.
    res.status = ++f.requests <= 3 ? 503 : 200;
    res.set_content("ok", "text/plain");
  });
  f.server.start();
  int responses = 0;
  f.http.onResponse = [&](const HeaderMap&) { ++responses; };
  std::vector<int> attempts;
  auto response = f.http.sendBuffered(f.get("/busy"), nullptr, [&](int n) { attempts.push_back(n); });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4}));
  // Four answers came back but the hook ran once: busy answers that are retried do not reach it.
  EXPECT_EQ(responses, 1);
  auto sleeps = f.clock.sleeps();
  ASSERT_EQ(sleeps.size(), 3u);
  // A wait lies between the base and twice the base, and the base doubles: 300 to 600 ms, then 600
  // to 1200, then 1200 to 2400.
  int64_t base = 300;
  for (auto wait : sleeps) {
    EXPECT_GE(wait.count(), base);
    EXPECT_LE(wait.count(), 2 * base);
    base *= 2;
  }
}

TEST(ProviderHttp, FourthBusyAnswerIsReturnedAndLongRetryAfterIsNotWaited) {
  Fixture f;
  f.server.server().Get("/always", [&](const httplib::Request&, httplib::Response& res) {
    ++f.requests;
    res.status = 503;
  });
  f.server.server().Get("/later", [&](const httplib::Request&, httplib::Response& res) {
    ++f.requests;
    res.status = 429;
    res.set_header("Retry-After", "120");
  });
  f.server.server().Get("/soon", [&](const httplib::Request&, httplib::Response& res) {
    res.status = ++f.requests == 1 ? 429 : 200;
    res.set_header("Retry-After", "2");
  });
  f.server.start();
  // When the attempts run out, the last busy answer is returned to the caller rather than thrown.
  EXPECT_EQ(f.http.sendBuffered(f.get("/always")).status, 503);
  EXPECT_EQ(f.requests, 4);
  f.requests = 0;
  // Waiting 120 seconds is too long, so the 429 comes back after a single request.
  EXPECT_EQ(f.http.sendBuffered(f.get("/later")).status, 429);
  EXPECT_EQ(f.requests, 1);
  f.requests = 0;
  // The clock still holds the waits from "/always", so the one of interest is the first after this
  // position.
  size_t before = f.clock.sleeps().size();
  EXPECT_EQ(f.http.sendBuffered(f.get("/soon")).status, 200);
  auto wait = f.clock.sleeps().at(before).count();
  // The server's 2 seconds are a lower bound, and up to 249 ms are added on top.
  EXPECT_GE(wait, 2000);
  EXPECT_LE(wait, 2249);
}

TEST(ProviderHttp, OneTokenRenewalAfter401) {
  Fixture f;
  f.server.server().Get("/auth", [&](const httplib::Request& req, httplib::Response& res) {
    ++f.requests;
    res.status = req.get_header_value("Authorization") == "Bearer fresh" ? 401 : 401;
  });
  f.server.start();
  std::vector<bool> refreshes;
  f.http.bearer = [&](bool refresh) {
    refreshes.push_back(refresh);
    return std::string(refresh ? "fresh" : "stale");
  };
  auto request = f.get("/auth");
  request.authorized = true;
  EXPECT_EQ(f.http.sendBuffered(request).status, 401);
  EXPECT_EQ(f.requests, 2);
  // The first request takes the current token, the 401 forces one renewal, and the repeat asks for
  // the current token again. The second 401 is returned, so a server that keeps refusing cannot
  // cause an endless loop.
  EXPECT_EQ(refreshes, (std::vector<bool>{false, true, false}));
}

TEST(ProviderHttp, AbortEndsWithWriteAbortedWithoutAnotherRequest) {
  Fixture f;
  AbortSignal abort;
  f.server.server().Get("/busy", [&](const httplib::Request&, httplib::Response& res) {
    ++f.requests;
    res.status = 503;
  });
  f.server.start();
  EXPECT_THROW(f.http.sendBuffered(f.get("/busy"), &abort,
                                   [&](int n) {
                                     // The callback runs before the second request goes out, so an
                                     // abort made in it still prevents that request.
                                     if (n == 2) abort.abort();
                                   }),
               WriteAborted);
  EXPECT_EQ(f.requests, 1);
  // A signal that fired beforehand stops the call before its first request, and the count stays at
  // 1.
  AbortSignal fired;
  fired.abort();
  EXPECT_THROW(f.http.sendBuffered(f.get("/busy"), &fired), WriteAborted);
  EXPECT_EQ(f.requests, 1);
}

TEST(ProviderHttp, UnreachableServerIsANetworkFailure) {
  FakeClock clock;
  HttpClient client(clock);
  ProviderHttp http(client, clock);
  int port;
  {
    // Starting and stopping a server yields a port that was free a moment ago, so connecting to it
    // is refused at once.
    HttpTestServer closed;
    closed.start();
    port = closed.port();
  }  // stopped: nothing listens on the port any more
  ProviderRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  try {
    http.sendBuffered(request);
    FAIL();
  } catch (const StoreNetworkFailure& e) {
    EXPECT_EQ(e.message(), "request failed (connection)");
    // The message names the kind of failure but must not reveal the address.
    EXPECT_EQ(std::string(e.what()).find("127.0.0.1"), std::string::npos);
  }
  // Connection failures are retried like busy answers: four attempts with three waits between
  // them.
  EXPECT_EQ(clock.sleeps().size(), 3u);
}

TEST(ProviderHttp, SmallBodiesGoInOneBlockLargeOnesArePaced) {
  Fixture f;
  std::atomic<size_t> received = 0;
  f.server.server().Put("/up", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.body.size();
    res.status = 200;
  });
  f.server.start();
  std::vector<int64_t> sent;
  auto request = f.get("/up");
  request.method = "PUT";
  request.body = Bytes(100 * 1024, 1);
  f.http.sendBuffered(request, nullptr, nullptr, [&](int64_t n) { sent.push_back(n); });
  // A body of 100 KiB is reported as sent in a single step.
  EXPECT_EQ(sent, (std::vector<int64_t>{100 * 1024}));
  sent.clear();
  request.body = Bytes(256 * 1024, 2);
  f.http.sendBuffered(request, nullptr, nullptr, [&](int64_t n) { sent.push_back(n); });
  EXPECT_EQ(received, 256u * 1024);
  int64_t total = 0;
  for (auto n : sent) {
    EXPECT_LE(n, 65'536);
    total += n;
  }
  EXPECT_EQ(total, 256 * 1024);
  // With at most 65,536 bytes to a step, 256 KiB need at least four.
  EXPECT_GE(sent.size(), 4u);
}

TEST(ProviderHttp, CountedBodyMustMatchItsLength) {
  Fixture f;
  std::atomic<int> completed = 0;
  f.server.server().Put("/up", [&](const httplib::Request&, httplib::Response& res) {
    ++completed;
    res.status = 200;
  });
  f.server.start();
  struct Case {
    int64_t length;
    std::vector<Bytes> chunks;
    const char* message;
  };
  // Apart from the plain cases, excess bytes must be noticed when they come after the announced
  // length is complete, when an empty chunk stands before them, and when the announced length is
  // zero. An empty chunk therefore does not mean the end.
  std::vector<Case> cases = {
      {10, {Bytes(12, 1)}, "body longer than announced"},
      {10, {Bytes(8, 1)}, "body shorter than announced"},
      // The announced bytes exactly, then more in a chunk of their own.
      {10, {Bytes(10, 1), Bytes(2, 1)}, "body longer than announced"},
      {10, {Bytes(4, 1), Bytes(6, 1), Bytes(), Bytes(1, 1)}, "body longer than announced"},
      {0, {Bytes(1, 1)}, "body longer than announced"},
  };
  for (const auto& c : cases) {
    auto request = f.get("/up");
    request.method = "PUT";
    request.bodyLength = c.length;
    // The chunks are captured by value, so the opener can make a fresh stream each time it is
    // called.
    request.bodyOpener = [chunks = c.chunks] {
      return std::make_unique<ombrel::testing::ChunkStream>(chunks);
    };
    try {
      f.http.sendBuffered(request);
      ADD_FAILURE() << c.message << " " << c.chunks.size();
    } catch (const StoreException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // The handler runs once a body has arrived whole, so a count of zero means that no wrong body
  // was accepted.
  EXPECT_EQ(completed, 0);
  // A length mismatch would be the same on a repeat, so there is no backoff and no second attempt.
  EXPECT_TRUE(f.clock.sleeps().empty());
}

TEST(HttpClient, AHeadRequestWithABodyIsRefusedBeforeItGoesOut) {
  Fixture f;
  // cpp-httplib answers HEAD requests through the Get handler.
  f.server.server().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++f.requests;
    res.status = 200;
  });
  f.server.start();
  HttpRequest request;
  request.method = "HEAD";
  request.url = f.server.baseUrl() + "/x";
  Bytes body(3, 1);
  request.body = body;
  EXPECT_THROW(f.client.send(request), StoreException);
  request.body = {};
  request.bodyOpener = [] { return std::make_unique<BytesStream>(Bytes(3, 1)); };
  request.bodyLength = 3;
  EXPECT_THROW(f.client.send(request), StoreException);
  // bodyLength is still 3 here, but a length without an opener does not count as a body, and the
  // request goes out.
  request.bodyOpener = nullptr;
  EXPECT_EQ(f.client.send(request).status, 200);
  // The two refused requests did not reach the server.
  EXPECT_EQ(f.requests, 1);
}

// Without ProviderHttp around it the client throws a TransportError, and errorMessage() has to
// turn that into text for the user. It takes the exception being handled, so it must be called
// inside the catch block.
TEST(HttpClient, AFailureOfTheClientItselfReadsAsANetworkError) {
  FakeClock clock;
  HttpClient client(clock);
  int port;
  {
    HttpTestServer closed;
    closed.start();
    port = closed.port();
  }
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  try {
    client.send(request);
    FAIL();
  } catch (const TransportError&) {
    EXPECT_EQ(errorMessage(std::current_exception()),
              "Network error. Check the endpoint and the connection.");
  }
}

TEST(ProviderHttp, StalledStreamFailsAsBodyStalled) {
  // Declared before the server, so they outlive the handler threads it joins when it stops.
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  Fixture f;
  f.server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      // Sends 1000 bytes and then blocks, so the connection stays open with nothing arriving,
      // which is a stall rather than a cut.
      if (offset == 0) {
        std::string part(1000, 'x');
        sink.write(part.data(), part.size());
        return true;
      }
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return done; });
      return false;
    });
  });
  f.server.start();
  auto response = f.http.send(f.get("/slow"));
  ASSERT_TRUE(response.stream);
  auto body = guardBody(std::move(response.stream));
  EXPECT_EQ(body->next()->size(), 1000u);
  // Moves the fake clock past the stall limit; the guard goes by this clock, so no real minute
  // passes.
  f.clock.advance(std::chrono::seconds(61));
  try {
    while (body->next()) {
    }
    FAIL();
  } catch (const StoreNetworkFailure& e) {
    EXPECT_EQ(e.message(), "body stalled");
  }
  // Read into a buffer, the stall ends the wait for bytes the same way.
  auto again = guardBody(f.http.send(f.get("/slow")).stream);
  Bytes buffer(1000);
  EXPECT_EQ(again->readInto(buffer), 1000u);
  f.clock.advance(std::chrono::seconds(61));
  try {
    buffer.resize(4096);
    while (again->readInto(buffer) > 0) {
    }
    FAIL();
  } catch (const StoreNetworkFailure& e) {
    EXPECT_EQ(e.message(), "body stalled");
  }
  {
    std::lock_guard lock(mutex);
    // The flag is set under the mutex so that a waiting handler cannot miss it, and both handlers
    // are woken. Without this the server could not join their threads when it stops.
    done = true;
  }
  released.notify_all();
}

// Pieces given back are filled again while the stream runs: a body several times the stream's queue,
// read that way, arrives whole and in order.
TEST(ProviderHttp, ABodyReadWithItsPiecesGivenBackIsWhole) {
  Fixture f;
  std::string body(16 * 1024 * 1024, '\0');
  // The cast applies first, then the multiplication, which wraps at 32 bits, and then the shift
  // keeps the top 8 bits. The bytes depend on their position, so a lost, doubled or swapped piece
  // shows up.
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(static_cast<uint32_t>(i) * 2654435761u >> 24);
  f.server.server().Get("/long", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  f.server.start();
  auto response = f.http.send(f.get("/long"));
  ASSERT_TRUE(response.stream);
  auto stream = guardBody(std::move(response.stream));
  std::string read;
  while (auto piece = stream->next()) {
    // The bytes are copied out before the piece goes back, because the stream may fill it again.
    read.append(reinterpret_cast<const char*>(piece->data()), piece->size());
    stream->giveBack(std::move(*piece));
  }
  EXPECT_EQ(read.size(), body.size());
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both 16 MiB strings on a
  // mismatch.
  EXPECT_TRUE(read == body);
  // Read into buffers larger and smaller than a piece, the bytes come straight off the connection.
  for (size_t size : {size_t{1000}, size_t{1'048'579}, size_t{20'000'000}}) {
    SCOPED_TRACE(size);
    auto into = guardBody(f.http.send(f.get("/long")).stream);
    std::string got;
    Bytes buffer(size);
    // A return of 0 marks the end of the body.
    while (const size_t n = into->readInto(buffer)) {
      ASSERT_LE(n, size);
      got.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    EXPECT_TRUE(got == body);
  }
}

// A reader busy with its last bytes while the next ones arrive gets them all in order, whatever the size of
// its buffers against what the stream holds for it; a body cut after them still fails where its bytes stop.
TEST(ProviderHttp, BytesThatArriveBetweenReadsComeInOrderThenTheCut) {
  constexpr size_t kSent = 3'500'000;
  std::string pattern(kSent, '\0');
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>(static_cast<uint32_t>(i) * 2654435761u >> 24);
  std::mutex mutex;
  std::condition_variable progressed;
  size_t sent = 0;
  Fixture f;
  // Makes a handler that announces a given length but sends kSent bytes. The length is captured by
  // value because the parameter is gone by the time the handler runs.
  const auto serve = [&](size_t announced) {
    return [&, announced](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        // Reset before the first byte goes out; otherwise the count left by the previous request
        // would satisfy the reader's wait at once.
        sent = 0;
      }
      res.set_content_provider(announced, "application/octet-stream",
                               [&](size_t, size_t, httplib::DataSink& sink) {
                                 for (size_t at = 0; at < kSent; at += 100'000) {
                                   const size_t length = std::min<size_t>(100'000, kSent - at);
                                   if (!sink.write(pattern.data() + at, length)) return false;
                                   std::lock_guard lock(mutex);
                                   // Updated after the write has gone through, so the reader's
                                   // condition rests on bytes that have left the handler.
                                   sent = at + length;
                                   progressed.notify_all();
                                 }
                                 // For "/cut" 1,000,000 announced bytes are still missing, and
                                 // returning false ends the connection there.
                                 return announced == kSent;
                               });
    };
  };
  f.server.server().Get("/whole", serve(kSent));
  f.server.server().Get("/cut", serve(kSent + 1'000'000));
  f.server.start();
  struct Case {
    const char* path;
    size_t buffer;
  };
  // Buffers below, near and well above 1 MiB, with odd sizes so that reads do not fall on the
  // borders of what the stream holds.
  for (const Case& c : {Case{"/whole", 1000}, Case{"/whole", 1'048'593}, Case{"/whole", 3'000'000},
                        Case{"/cut", 65'537}, Case{"/cut", 1'048'593}}) {
    SCOPED_TRACE(std::string(c.path) + " into " + std::to_string(c.buffer));
    auto body = guardBody(f.http.send(f.get(c.path)).stream);
    Bytes buffer(c.buffer);
    std::string got;
    bool failed = false;
    try {
      // One byte, then nothing while most of the body arrives: it waits in the stream for the reader, more
      // of it than the connection's buffers alone would hold.
      ASSERT_EQ(body->readInto(std::span(buffer).first(1)), 1u);
      got.push_back(static_cast<char>(buffer[0]));
      {
        std::unique_lock lock(mutex);
        // Waits in real time, since the fake clock has no say over the server thread. 2,000,000
        // bytes are twenty writes of 100,000; the 30 seconds merely keep a broken run from
        // hanging.
        EXPECT_TRUE(progressed.wait_for(lock, std::chrono::seconds(30), [&] { return sent >= 2'000'000; }));
      }
      while (const size_t n = body->readInto(buffer)) {
        ASSERT_LE(n, buffer.size());
        got.append(reinterpret_cast<const char*>(buffer.data()), n);
      }
    } catch (const StoreNetworkFailure& e) {
      EXPECT_EQ(e.message(), "body read failed (read)");
      failed = true;
    }
    EXPECT_EQ(failed, std::string(c.path) == "/cut");
    // This holds for the cut body as well: the bytes that arrived are delivered in full before the
    // failure is reported.
    EXPECT_EQ(got.size(), kSent);
    EXPECT_TRUE(got == pattern);
  }
}

// A body cut before its announced length gives the bytes that came, then fails, read either way.
TEST(ProviderHttp, ACutBodyReadIntoABufferFails) {
  Fixture f;
  f.server.server().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100'000, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               std::string half(50'000, 'x');
                               sink.write(half.data(), half.size());
                               return false;
                             });
  });
  f.server.start();
  auto body = guardBody(f.http.send(f.get("/cut")).stream);
  Bytes buffer(100'000);
  size_t got = 0;
  try {
    // Each read continues behind the bytes already held, so the count remains right when the last
    // read throws.
    while (const size_t n = body->readInto(std::span(buffer).subspan(got)))
      got += n;
    FAIL();
  } catch (const StoreNetworkFailure& e) {
    EXPECT_EQ(e.message(), "body read failed (read)");
  }
  EXPECT_EQ(got, 50'000u);
}

TEST(ProviderHttp, TruncatedBodyIsRetriedThenFails) {
  Fixture f;
  f.server.server().Get("/short", [&](const httplib::Request&, httplib::Response& res) {
    ++f.requests;
    res.set_content_provider(100, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
      std::string half(50, 'x');
      sink.write(half.data(), half.size());
      return false;  // the connection ends early
    });
  });
  f.server.start();
  try {
    f.http.sendBuffered(f.get("/short"));
    FAIL();
  } catch (const StoreNetworkFailure& e) {
    // The buffered call has handed nothing to its caller yet, so it can repeat the whole request.
    // It does so up to four attempts and then reports the read failure.
    EXPECT_EQ(e.message(), "request failed (read)");
  }
  EXPECT_EQ(f.requests, 4);
}

TEST(ProviderHttp, ServerTimeTracker) {
  FakeClock clock(*parseIso8601("2024-03-05T07:08:00Z"));
  ServerTimeTracker tracker(clock);
  EXPECT_EQ(tracker.offsetMs(), std::nullopt);
  // A date that cannot be parsed leaves the offset unset instead of turning it into zero.
  tracker.observe({{"date", "junk"}});
  EXPECT_EQ(tracker.offsetMs(), std::nullopt);
  tracker.observe({{"date", "Tue, 05 Mar 2024 07:08:09 GMT"}});
  // The server says 07:08:09 while the local clock says 07:08:00, so the offset is +9000 ms; a
  // server that is ahead gives a positive value.
  EXPECT_EQ(tracker.offsetMs(), 9000);
}

TEST(ProviderHttp, LocalNetworkHosts) {
  std::vector<std::pair<std::string, bool>> cases = {
      {"http://nas/x", true},          {"http://nas.local", true},      {"http://files.example.com", false},
      {"http://172.15.0.1", false},    {"http://172.31.255.1", true},   {"http://169.254.1.1", true},
      {"http://[fd12:3456::1]", true}, {"http://[2001:db8::1]", false}, {"http://localhost:9000", true},
      {"http://10.1.2.3", true},       {"http://192.168.0.10", true},   {"http://8.8.8.8", false},
      {"http://box.home.arpa", true},  {"http://[fe80::1]", true},
  };
  for (const auto& [url, local] : cases)
    EXPECT_EQ(isLocalNetworkHost(url), local) << url;
  EXPECT_EQ(allowanceFor(0), 60'000);
  // 100 MiB add 256,000 to the base of 60,000, which works out at 2,560 for each MiB.
  EXPECT_EQ(allowanceFor(100 * 1024 * 1024), 316'000);
}

}  // namespace
}  // namespace ombrel::storage
