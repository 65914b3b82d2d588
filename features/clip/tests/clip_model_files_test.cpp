/*
 * Drives ClipModelFiles through downloads, resumes, failures, cancels, leases and removals against
 * servers running on this machine. The fixture points it at a temporary folder and at Hub, which
 * records each request and can answer wrongly or hold an answer back. Operations are coroutines:
 * watchRun starts one and keeps its outcome, finishRun also waits for the end, and both turn an
 * exception into text. Time is moved by hand through fake timers and, for stalls, a fake clock, so
 * the thirty-second limits pass at once. Tests then compare the status, the files on disk and the
 * hub's request list.
 */
#include "features/clip/model/clip_model_files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "core_storage/src/common/digest.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/hostile_http_server.h"
#include "testing/src/raw_http_server.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using ombrel::testing::RawHttpServer;
using ombrel::testing::spinUntil;

// The same size and seed give the same bytes, while another seed gives a file of equal length with
// other content, which only a checksum can tell apart. The arithmetic is unsigned, so it wraps
// without harm.
std::string hubBytes(size_t size, int seed) {
  std::string bytes(size, '\0');
  uint32_t state = 2166136261u + seed;
  for (char& c : bytes) {
    state = state * 16777619u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file when
// this returns.
void writeHubFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives an empty string for a missing file, so comparing with real content also proves that the
// file exists.
std::string readHubFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hub: serves the three files at /files/<name>, honouring a range, unless a fault is set.
struct Hub {
  // 30,000 + 50,000 + 7,000 bytes make the 87,000 the status tests expect. Declared before the
  // server, whose handler reads it, and so destroyed after it.
  std::map<std::string, std::string> content{{"vision.onnx", hubBytes(30'000, 1)},
                                             {"text.onnx", hubBytes(50'000, 2)},
                                             {"tokenizer.json", hubBytes(7'000, 3)}};
  // Guards requests and holdText, which the handler and the test both touch.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> requests;  // "name range"
  // Returns an answer to send in place of the file, or nothing to let the normal answer through.
  // Tests set it while no download is running.
  std::function<std::optional<RawHttpServer::Response>(const RawHttpServer::Request&, const std::string&)>
      fault;
  // While true, requests for text.onnx are recorded but not answered; the other files are served
  // as usual.
  bool holdText = false;

  RawHttpServer server{[this](const RawHttpServer::Request& request) { return answer(request); }};

  RawHttpServer::Response answer(const RawHttpServer::Request& request) {
    // Takes what follows the last slash, so the same file is also served under another folder,
    // which the redirect test uses.
    std::string name = request.target.substr(request.target.rfind('/') + 1);
    {
      std::unique_lock lock(mutex);
      // Recorded before any holding back, so a test can see that a request has arrived while its
      // answer is still held. Without a range the entry ends in a space, as in "text.onnx ".
      requests.push_back(name + " " + request.header("range"));
      changed.notify_all();
      // The wait gives up the mutex, so the test can read the list and release the hold meanwhile.
      changed.wait(lock, [&] { return !(holdText && name == "text.onnx"); });
    }
    if (fault)
      if (auto faulty = fault(request, name)) return *faulty;
    const std::string& body = content.at(name);
    std::string range = request.header("range");
    if (range.rfind("bytes=", 0) == 0) {
      // For "bytes=12345-" the number ends at the dash, giving 12345. With the 30,000 bytes of
      // vision.onnx the answer then says "bytes 12345-29999/30000" and carries the last 17,655
      // bytes.
      size_t from = std::stoul(range.substr(6));
      return {206,
              {{"content-range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                     "/" + std::to_string(body.size())}},
              body.substr(from)};
    }
    return {200, {}, body};
  }
  // A test that holds the text file has to call this, or the handler goes on waiting.
  void release() {
    std::lock_guard lock(mutex);
    holdText = false;
    changed.notify_all();
  }
  // Looks at the latest request only, so it tells where the run stands now.
  bool askedFor(const std::string& name) {
    std::lock_guard lock(mutex);
    return !requests.empty() && requests.back().rfind(name, 0) == 0;
  }
  // Empties the list as it hands it over, so the next check sees only what was asked since.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(requests, {});
  }

  // Starts from the product's own table with the checksums of the hub's bytes, then replaces the
  // lengths, so that small made-up files pass both checks.
  std::vector<ClipFile> table() {
    std::vector<ClipFile> files =
        clipFileTable(storage::sha256Hex(bytes("vision.onnx")), storage::sha256Hex(bytes("text.onnx")),
                      storage::sha256Hex(bytes("tokenizer.json")));
    for (ClipFile& file : files)
      file.size = static_cast<int64_t>(content.at(file.localName).size());
    return files;
  }
  // A view into content, not a copy: valid only as long as that string is left unchanged.
  ByteView bytes(const std::string& name) {
    return ByteView(reinterpret_cast<const uint8_t*>(content.at(name).data()), content.at(name).size());
  }
};

// A task run to its end: the text of what it threw, or "" when it succeeded.
struct RunOutcome {
  // Set last, so error is final once this is true.
  bool done = false;
  std::string error;
  // Keeps the wrapping task together with the outcome it writes to.
  std::optional<QCoro::Task<>> runner;
};

// Starts the task and returns without waiting for its end. Keep the result until done is true, as
// the wrapper writes into it.
std::shared_ptr<RunOutcome> watchRun(QCoro::Task<void> task) {
  auto outcome = std::make_shared<RunOutcome>();
  // The wrapper gets a plain pointer. A shared one would sit in the coroutine that the outcome
  // itself owns, and the two would keep each other alive. The two named exceptions are caught
  // before the general one, so that tests can tell a cancel or a refused removal from an ordinary
  // failure.
  outcome->runner.emplace([](QCoro::Task<void> inner, RunOutcome* into) -> QCoro::Task<> {
    try {
      co_await std::move(inner);
    } catch (const ClipDownloadCancelled&) {
      into->error = "ClipDownloadCancelled";
    } catch (const ClipModelInUse& inUse) {
      into->error = std::string("ClipModelInUse: ") + inUse.what();
    } catch (const std::exception& failure) {
      into->error = failure.what();
    }
    into->done = true;
  }(std::move(task), outcome.get()));
  return outcome;
}

// Runs the event loop until the task has ended, which the downloads need to make progress.
std::string finishRun(QCoro::Task<void> task) {
  auto outcome = watchRun(std::move(task));
  EXPECT_TRUE(spinUntil([&] { return outcome->done; }));
  return outcome->error;
}

// The order of the members matters: make reads directory, timers and hub, and the listener writes
// to statuses, so all of these come before files and listening.
struct ClipModelFilesTest : ::testing::Test {
  ombrel::testing::TempDir support;
  fs::path directory = support.path() / "models" / "clip-1";
  ombrel::testing::FakeUiTimers timers;
  Hub hub;
  std::vector<ClipModelStatus> statuses;
  std::shared_ptr<ClipModelFiles> files = make();
  std::shared_ptr<void> listening =
      files->listen([this](const ClipModelStatus& s) { statuses.push_back(s); });

  // A second object over the same folder and hub starts from what is on disk, as after a restart
  // of the app.
  std::shared_ptr<ClipModelFiles> make() {
    return std::make_shared<ClipModelFiles>(
        directory, hub.table(),
        [this](const ClipFile& file) { return hub.server.baseUrl() + "/files/" + file.localName; }, timers);
  }
  // The content is compared byte for byte, and no partial file may be left beside it.
  void expectInPlace(const std::string& name) {
    EXPECT_EQ(readHubFile(directory / name), hub.content.at(name)) << name;
    EXPECT_FALSE(fs::exists(directory / (name + ".part"))) << name;
  }
  // Worker tasks may still touch the folder, so they have to end before it is deleted.
  ~ClipModelFilesTest() override { EXPECT_TRUE(blockingPool().waitForDone(60'000)); }
};

const ClipParts kBoth{ClipPart::vision, ClipPart::text};

TEST_F(ClipModelFilesTest, DownloadsTheMissingFilesInOrderAndShowsThemPresent) {
  // The total is 0 here although three files are missing: it is filled in when a run starts.
  EXPECT_EQ(files->status(), (ClipModelStatus{{}, false, 0, 0, std::nullopt}));
  EXPECT_EQ(files->pathOf("vision.onnx"), std::nullopt);
  EXPECT_EQ(finishRun(files->download(kBoth)), "");
  for (const char* name : {"vision.onnx", "text.onnx", "tokenizer.json"})
    expectInPlace(name);
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"vision.onnx ", "text.onnx ", "tokenizer.json "}));
  EXPECT_EQ(files->status(), (ClipModelStatus{kBoth, false, 87'000, 87'000, std::nullopt}));
  EXPECT_EQ(files->pathOf("tokenizer.json"), directory / "tokenizer.json");
  // The clock stands still, so no progress within a file comes through: only the run's start, each
  // finished file and the end.
  const ClipParts vision{ClipPart::vision};
  // The bytes done add up over the files: 30,000, then 80,000, then 87,000. After text.onnx the
  // parts still show only the image half, because the text half also needs its tokenizer.
  EXPECT_EQ(statuses, (std::vector<ClipModelStatus>{{{}, true, 0, 87'000, std::nullopt},
                                                    {vision, true, 30'000, 87'000, std::nullopt},
                                                    {vision, true, 80'000, 87'000, std::nullopt},
                                                    {kBoth, true, 87'000, 87'000, std::nullopt},
                                                    {kBoth, false, 87'000, 87'000, std::nullopt}}));
  // Asking again fetches nothing.
  EXPECT_EQ(finishRun(files->download(kBoth)), "");
  EXPECT_TRUE(hub.taken().empty());
  // A file of the wrong length counts as absent and is fetched again.
  writeHubFile(directory / "text.onnx", "short");
  // A new object measures the files afresh: text.onnx has 5 bytes instead of 50,000, so the whole
  // text half counts as missing.
  EXPECT_EQ(make()->presentParts(), ClipParts{ClipPart::vision});
}

TEST_F(ClipModelFilesTest, PartialFilesResumeOrStartOverAsTheirLengthAndTheAnswerSay) {
  const std::string& vision = hub.content.at("vision.onnx");
  const std::string& text = hub.content.at("text.onnx");
  const std::string& tokenizer = hub.content.at("tokenizer.json");
  writeHubFile(directory / "vision.onnx.part", vision.substr(0, 12'345));     // resumes
  writeHubFile(directory / "text.onnx.part", text + "longer than the file");  // deleted, fetched whole
  writeHubFile(directory / "tokenizer.json.part", tokenizer);                 // complete: no request
  EXPECT_EQ(finishRun(files->download(kBoth)), "");
  // Two requests for three files. The first asks from byte 12,345 on, the second has no range
  // because its partial file was dropped, and the tokenizer's complete partial file is only
  // checked and moved into place.
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"vision.onnx bytes=12345-", "text.onnx "}));
  for (const char* name : {"vision.onnx", "text.onnx", "tokenizer.json"})
    expectInPlace(name);
}

TEST_F(ClipModelFilesTest, AServerIgnoringTheRangeRestartsTheFileFromItsStart) {
  const std::string& vision = hub.content.at("vision.onnx");
  // If these bytes were kept, adding the full body would give 50,000 bytes instead of 30,000, and
  // the checksum would fail.
  writeHubFile(directory / "vision.onnx.part", std::string(20'000, 'x'));  // not even the right bytes
  hub.fault = [&](const RawHttpServer::Request&,
                  const std::string& name) -> std::optional<RawHttpServer::Response> {
    // Status 200 says that the whole file follows, whatever range was asked for.
    return RawHttpServer::Response{200, {}, hub.content.at(name)};
  };
  EXPECT_EQ(finishRun(files->download({ClipPart::vision})), "");
  EXPECT_EQ(readHubFile(directory / "vision.onnx"), vision);
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"vision.onnx bytes=20000-"}));
}

TEST_F(ClipModelFilesTest, FailuresLeaveTheirTextAndKeepOrDropThePartialFile) {
  using Response = RawHttpServer::Response;
  // The text is expected both from the task and in the status. partialStays follows the cause: a
  // refused or broken answer leaves the earlier bytes usable, while a failed checksum makes them
  // worthless.
  struct Case {
    const char* name;
    std::function<std::optional<Response>(const RawHttpServer::Request&, const std::string&)> fault;
    std::string text;
    bool partialStays;
  } cases[] = {
      {"503",
       [](auto&, auto&) {
         return Response{503, {}, "busy"};
       },
       "Hugging Face answered HTTP 503", true},
      {"206 elsewhere",
       [](auto&, auto&) {
         // The partial file has 100 bytes, so byte 100 was asked for. An answer starting at 0
         // would not fit onto its end, so it is refused although the status is a success.
         return Response{206, {{"content-range", "bytes 0-9/30000"}}, "0123456789"};
       },
       "Hugging Face answered HTTP 206", true},
      {"body too long",
       [&](auto&, auto&) {
         // 10,000 bytes more than the table allows for this file.
         return Response{200, {}, hubBytes(40'000, 9)};
       },
       "A downloaded file did not match its checksum", false},
      {"wrong bytes",
       [&](auto&, auto&) {
         // The right length from another seed, so nothing but the checksum can notice.
         return Response{200, {}, hubBytes(30'000, 9)};
       },
       "A downloaded file did not match its checksum", false},
      {"redirect loop",
       [](auto&, auto&) {
         // Points back at the address just asked for, so following it never reaches a file, and
         // the run ends with the redirect's own status.
         return Response{302, {{"location", "/files/vision.onnx"}}, ""};
       },
       "Hugging Face answered HTTP 302", true},
      {"plain http elsewhere",
       [](auto&, auto&) {
         return Response{302, {{"location", "http://example.com/vision.onnx"}}, ""};
       },
       "The download failed (ClipRedirectRefused)", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory);
    // Gives each case something to keep or lose; without it partialStays would say little.
    writeHubFile(directory / "vision.onnx.part", hub.content.at("vision.onnx").substr(0, 100));
    hub.fault = c.fault;
    EXPECT_EQ(finishRun(files->download({ClipPart::vision})), c.text) << c.name;
    EXPECT_EQ(files->status().error, c.text) << c.name;
    EXPECT_FALSE(files->status().busy);
    EXPECT_EQ(fs::exists(directory / "vision.onnx.part"), c.partialStays) << c.name;
    // Nothing may appear under the final name before its content has been checked.
    EXPECT_FALSE(fs::exists(directory / "vision.onnx")) << c.name;
  }
  // A refused connection.
  hub.fault = nullptr;
  auto elsewhere = std::make_shared<ClipModelFiles>(
      directory, hub.table(), [](const ClipFile&) { return std::string("http://127.0.0.1:1/x"); }, timers);
  EXPECT_EQ(finishRun(elsewhere->download({ClipPart::vision})), "The download lost its connection");
}

TEST_F(ClipModelFilesTest, AnAnswerThatStopsComingIsAStallAfterThirtySeconds) {
  using Kind = ombrel::testing::HostileHttpServer::Kind;
  for (Kind kind : {Kind::silent, Kind::stalledBody}) {
    ombrel::testing::HostileHttpServer server(kind);
    // Two separate times are at work: this clock decides when the HTTP client calls a stall, and
    // the fixture's timers let progress through. The client takes the clock by reference, so the
    // factory holds a share of it to keep it alive.
    auto clock = std::make_shared<ombrel::testing::FakeClock>();
    auto stalling = std::make_shared<ClipModelFiles>(
        directory, hub.table(), [&](const ClipFile&) { return server.baseUrl() + "/vision.onnx"; }, timers,
        [clock] { return std::make_unique<storage::HttpClient>(*clock); });
    auto running = watchRun(stalling->download({ClipPart::vision}));
    // The request has to be out before the clock moves, or the time would pass before the wait for
    // an answer began.
    ASSERT_TRUE(spinUntil([&] { return !server.methods().empty(); }));
    if (kind == Kind::stalledBody) {
      // The stall counts from the last byte that came: wait for the first bytes of the body. Bytes that come
      // within the progress gap show when it ends, so step the timers until all six show.
      ASSERT_TRUE(spinUntil([&] {
        if (stalling->status().done == 6) return true;
        timers.advance(std::chrono::milliseconds(200));
        return false;
      }));
    }
    // The two steps sit on either side of the limit: after 29 s the run must still be waiting,
    // after 31 s it must have failed.
    clock->advance(std::chrono::milliseconds(29'000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(running->done);
    clock->advance(std::chrono::milliseconds(2'000));
    ASSERT_TRUE(spinUntil([&] { return running->done; })) << static_cast<int>(kind);
    EXPECT_EQ(running->error, "The download stalled") << static_cast<int>(kind);
  }
}

// The hub's files from nginx over TLS, with a certificate of a throwaway authority made for the test.
struct TlsHub {
  // Holds the keys, the certificates, the data, the configuration and the logs, so all of it goes
  // with the test.
  ombrel::testing::TempDir dir;
  int port = ombrel::testing::freeLoopbackPort();
  // Declared last, so the server stops before its folder is deleted.
  std::unique_ptr<ombrel::testing::ServerProcess> nginx;

  explicit TlsHub(const std::map<std::string, std::string>& content) {
    fs::path d = dir.path();
    // The client connects to an address, not a host name, so the certificate has to name that
    // address in this extension.
    writeHubFile(d / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    std::string at = "cd '" + d.string() + "' && ";
    // The order counts: the last command signs the server's request with the authority made by the
    // first. The second makes an unrelated authority, which never signs the server's certificate.
    for (const char* command :
         {"openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "
          "/CN=ombrel-test-ca",
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "
          "/CN=other-ca",
          "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1",
          "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
          "-extfile san.ext"}) {
      // The output is thrown away, so the exit status is the only check; a failure names its
      // command.
      EXPECT_EQ(std::system((at + command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    for (const auto& [name, bytes] : content)
      writeHubFile(d / "data" / name, bytes);
    // The configuration puts the pid file, the logs and the temporary folders in here, so it must
    // exist before nginx starts.
    fs::create_directories(d / "run");
    std::string run = (d / "run").string();
    // "daemon off" keeps nginx in the process started below, so stopping that process stops the
    // server. Started as root, nginx would run its workers as another user, who may not be able to
    // read this folder, hence the extra line. The log holds just the path and the range, with a
    // dash where no range was sent.
    writeHubFile(d / "nginx.conf",
                 "daemon off;\nworker_processes 1;\npid " + run + "/nginx.pid;\nerror_log " + run +
                     "/error.log warn;\n" + (::geteuid() == 0 ? "user root;\n" : "") +
                     "events { worker_connections 64; }\nhttp {\n  log_format asked '$uri $http_range';\n  "
                     "access_log " +
                     run +
                     "/access.log asked;\n"
                     "  client_body_temp_path " +
                     run + "/body;\n  proxy_temp_path " + run + "/proxy;\n  fastcgi_temp_path " + run +
                     "/fastcgi;\n  uwsgi_temp_path " + run + "/uwsgi;\n  scgi_temp_path " + run +
                     "/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                     " ssl;\n    ssl_certificate " + (d / "server.pem").string() +
                     ";\n    ssl_certificate_key " + (d / "server.key").string() +
                     ";\n    location /files/ { alias " + (d / "data").string() + "/; }\n  }\n}\n");
    // The error log is also given on the command line, so messages from before the configuration
    // is read land there too.
    nginx = std::make_unique<ombrel::testing::ServerProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", d.string(), "-c", (d / "nginx.conf").string(), "-e",
                                 run + "/error.log"},
        std::vector<std::string>{}, port, (d / "console.log").string());
  }
  std::string url(const ClipFile& file) const {
    return "https://127.0.0.1:" + std::to_string(port) + "/files/" + file.localName;
  }
};

TEST_F(ClipModelFilesTest, OverTlsTheFilesResumeAndACertificateOfAnotherAuthorityIsRefused) {
  if (!ombrel::testing::haveProgram("/usr/sbin/nginx") || !ombrel::testing::haveProgram("openssl"))
    GTEST_SKIP() << "nginx or openssl missing";
  TlsHub tls(hub.content);
  // Makes a factory of clients that trust one authority's file and nothing else. The path is
  // copied, as the factory is used after this call has returned.
  auto clientTrusting = [&](const std::string& ca) {
    return [ca] {
      auto client = std::make_unique<storage::HttpClient>();
      client->trustOnly(ca);
      return client;
    };
  };
  auto over = [&](const std::string& ca) {
    return std::make_shared<ClipModelFiles>(
        directory, hub.table(), [&](const ClipFile& f) { return tls.url(f); }, timers, clientTrusting(ca));
  };
  // Not trusted: the system's authorities do not know this one, nor does another throwaway one.
  EXPECT_EQ(finishRun(over((tls.dir.path() / "other.pem").string())->download(kBoth)),
            "The download lost its connection");
  EXPECT_EQ(finishRun(make()->download(kBoth)), "");  // the plain hub, to have something to resume
  // Leaves one file complete, one partial at 20,000 bytes and one missing, so a single run over
  // TLS shows skipping, resuming and fetching whole.
  fs::remove(directory / "text.onnx");
  writeHubFile(directory / "text.onnx.part", hub.content.at("text.onnx").substr(0, 20'000));
  fs::remove(directory / "tokenizer.json");
  auto trusted = over((tls.dir.path() / "ca.pem").string());
  EXPECT_EQ(finishRun(trusted->download(kBoth)), "");
  for (const char* name : {"vision.onnx", "text.onnx", "tokenizer.json"})
    expectInPlace(name);
  EXPECT_EQ(trusted->presentParts(), kBoth);
  // Stopped before its log is read, so that the log is complete.
  tls.nginx.reset();
  // The complete vision.onnx was not asked for again, and the refused connections left no line, as
  // they never got as far as a request.
  EXPECT_EQ(readHubFile(tls.dir.path() / "run" / "access.log"),
            "/files/text.onnx bytes=20000-\n/files/tokenizer.json -\n");
}

TEST_F(ClipModelFilesTest, RedirectsAreFollowedKeepingTheRange) {
  hub.fault = [](const RawHttpServer::Request& request,
                 const std::string&) -> std::optional<RawHttpServer::Response> {
    // Only the first address redirects. "/files/" has 7 characters, so what follows is the name;
    // the request for "/cdn/" then falls through to the normal answer.
    if (request.target.rfind("/files/", 0) == 0)
      return RawHttpServer::Response{302, {{"location", "/cdn/" + request.target.substr(7)}}, ""};
    return std::nullopt;
  };
  writeHubFile(directory / "vision.onnx.part", hub.content.at("vision.onnx").substr(0, 5'000));
  EXPECT_EQ(finishRun(files->download({ClipPart::vision})), "");
  // Both entries carry the range. Had the second lost it, the hub would have sent the whole file.
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"vision.onnx bytes=5000-", "vision.onnx bytes=5000-"}));
  expectInPlace("vision.onnx");
}

TEST_F(ClipModelFilesTest, ACancelEndsTheRunAndTheNextOneResumes) {
  // Stops the run at a known point: vision.onnx finished, text.onnx asked for and unanswered.
  hub.holdText = true;
  auto running = watchRun(files->download(kBoth));
  ASSERT_TRUE(spinUntil([&] { return hub.askedFor("text.onnx"); }));
  auto cancelling = watchRun(files->cancel());
  // Both end while the hub still holds its answer, so a cancel does not wait for the server.
  ASSERT_TRUE(spinUntil([&] { return running->done && cancelling->done; }));
  hub.release();
  EXPECT_EQ(running->error, "ClipDownloadCancelled");
  EXPECT_EQ(files->status().error, "Download cancelled");
  EXPECT_EQ(files->status().parts, ClipParts{ClipPart::vision});
  // Drops the requests of the cancelled run, leaving only those of the next one to compare.
  hub.taken();
  EXPECT_EQ(finishRun(files->download(kBoth)), "");
  // No range for text.onnx, as no byte of it had arrived before the cancel. The finished image
  // half is not fetched again.
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"text.onnx ", "tokenizer.json "}));
  expectInPlace("text.onnx");
}

TEST_F(ClipModelFilesTest, ARequestWithinTheRunningOneJoinsItAndAnotherWaitsForIt) {
  hub.holdText = true;
  auto both = watchRun(files->download(kBoth));
  auto text = watchRun(files->download({ClipPart::text}));  // joins
  // The image file in place shows that the run has moved on to the held text file before it is
  // released.
  ASSERT_TRUE(spinUntil([&] { return fs::exists(directory / "vision.onnx"); }));
  hub.release();
  ASSERT_TRUE(spinUntil([&] { return both->done && text->done; }));
  EXPECT_EQ(both->error, "");
  EXPECT_EQ(text->error, "");
  // Three requests for three files: the second call fetched nothing of its own.
  EXPECT_EQ(hub.taken().size(), 3u);

  fs::remove_all(directory);
  // A new object, so that it starts from the emptied folder and not from what the first one knew.
  auto fresh = make();
  hub.holdText = false;
  auto vision = watchRun(fresh->download({ClipPart::vision}));
  auto later = watchRun(fresh->download({ClipPart::text}));  // waits, then fetches the text files
  ASSERT_TRUE(spinUntil([&] { return vision->done && later->done; }));
  EXPECT_EQ(vision->error, "");
  EXPECT_EQ(later->error, "");
  // The image half alone does not cover the text half, so the second call cannot join. The order
  // shows that it started after the first had finished.
  EXPECT_EQ(hub.taken(), (std::vector<std::string>{"vision.onnx ", "text.onnx ", "tokenizer.json "}));
  EXPECT_EQ(fresh->presentParts(), kBoth);
}

TEST_F(ClipModelFilesTest, LeasesHoldOffTheRemovalOfTheirPartsForThirtySeconds) {
  EXPECT_EQ(finishRun(files->download(kBoth)), "");
  auto search = files->lease({ClipPart::text});
  // Leases that do not meet the removal do not hold it.
  EXPECT_EQ(finishRun(files->remove({ClipPart::vision})), "");
  EXPECT_FALSE(fs::exists(directory / "vision.onnx"));
  EXPECT_EQ(files->status().parts, ClipParts{ClipPart::text});
  try {
    // A lease is all or nothing: one missing half refuses it, and the exception names that half.
    files->lease({ClipPart::vision, ClipPart::text});
    FAIL();
  } catch (const ClipModelMissing& missing) {
    EXPECT_EQ(missing.part(), ClipPart::vision);
  }

  // Held past 30 s: nothing goes, the status says why.
  auto removing = watchRun(files->remove(kBoth));
  QCoreApplication::processEvents();
  // The halves leave the status as soon as the removal begins, while the file is still on disk, so
  // nobody starts using them during the wait.
  EXPECT_EQ(files->status().parts, ClipParts{});
  timers.advance(std::chrono::seconds(30));
  ASSERT_TRUE(spinUntil([&] { return removing->done; }));
  EXPECT_EQ(removing->error, "ClipModelInUse: The model is still in use, try again in a moment");
  EXPECT_EQ(files->status().error, "The model is still in use, try again in a moment");
  // After the refusal the half is reported again, since its files were never touched.
  EXPECT_EQ(files->status().parts, ClipParts{ClipPart::text});
  expectInPlace("text.onnx");

  // Given back after 10 s: deleted then.
  auto again = watchRun(files->remove(kBoth));
  // Only 10 of the 30 seconds, so the removal is still waiting when the lease is given back.
  timers.advance(std::chrono::seconds(10));
  QCoreApplication::processEvents();
  EXPECT_FALSE(again->done);
  search->release();
  // A second release does nothing, so a holder need not remember whether it has already let go.
  search->release();
  ASSERT_TRUE(spinUntil([&] { return again->done; }));
  EXPECT_EQ(again->error, "");
  EXPECT_FALSE(fs::exists(directory));
  // The error of the refused attempt is gone as well once a removal succeeds.
  EXPECT_EQ(files->status(), (ClipModelStatus{{}, false, 0, 0, std::nullopt}));
}

TEST_F(ClipModelFilesTest, RemovingBothPartsTakesEveryClipFolderButNeverFollowsALink) {
  EXPECT_EQ(finishRun(files->download({ClipPart::vision})), "");
  fs::path models = directory.parent_path();
  // The neighbours test the limits of the removal: an older clip folder that has to go, a folder
  // of another name, and a plain file whose name merely begins the same way.
  writeHubFile(models / "clip-0" / "old.onnx", "old");
  writeHubFile(models / "faces" / "keep.onnx", "faces");
  writeHubFile(models / "clip-notes.txt", "a file, not a folder");
  ombrel::testing::TempDir outside;
  writeHubFile(outside.path() / "precious.jpg", "precious");
  // One link beside the model's folder and one inside it: the first is met when the folders are
  // listed, the second while a folder is being emptied.
  fs::create_directory_symlink(outside.path(), models / "clip-x");
  fs::create_directory_symlink(outside.path(), directory / "linked");
  EXPECT_EQ(finishRun(files->remove()), "");
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_FALSE(fs::exists(models / "clip-0"));
  // Looks at the link itself. A plain exists would follow it and could not tell a removed link
  // from one whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(models / "clip-x")));
  EXPECT_EQ(readHubFile(outside.path() / "precious.jpg"), "precious");
  EXPECT_EQ(readHubFile(models / "faces" / "keep.onnx"), "faces");
  EXPECT_TRUE(fs::exists(models / "clip-notes.txt"));
}

TEST_F(ClipModelFilesTest, RemovingAPartWhileItDownloadsCancelsTheRunFirst) {
  hub.holdText = true;
  auto running = watchRun(files->download(kBoth));
  ASSERT_TRUE(spinUntil([&] { return hub.askedFor("text.onnx"); }));
  auto removing = watchRun(files->remove({ClipPart::text}));
  // The hold is still on, so the removal ended the run itself instead of waiting for the hub's
  // answer.
  ASSERT_TRUE(spinUntil([&] { return running->done && removing->done; }));
  hub.release();
  EXPECT_EQ(running->error, "ClipDownloadCancelled");
  EXPECT_EQ(removing->error, "");
  EXPECT_FALSE(fs::exists(directory / "text.onnx.part"));
  // The image half was finished before the cancel and was not part of the removal, so it stays.
  EXPECT_EQ(files->status().parts, ClipParts{ClipPart::vision});
}

}  // namespace
}  // namespace ombrel
