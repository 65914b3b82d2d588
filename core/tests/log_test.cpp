/*
 * Tests logging from the ScopedLog call to the in-memory ring and to the trail, a file that
 * several processes append to and from which lines of other processes are merged back. Ring, debug
 * setting and trail belong to the process, not to a test: LogTest empties the ring before each of
 * its tests, and later tests that start a trail allow for one already in use. Two child tests skip
 * themselves unless a parent test starts this same binary again with a filter and an environment
 * variable. The last tests check the parsing of trail lines and the detection of new ones on plain
 * strings.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/provider_container.h"
#include "core/log/log_buffer_provider.h"
#include "core/log/log_trail.h"
#include "core/log/trail_line.h"
#include "core/log/trail_lines.h"
#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "testing/src/qt_warnings.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

// Binary mode keeps the bytes as they are, so offsets and sizes match the file. A file that cannot
// be opened reads as an empty string.
std::string readLog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test an empty ring and a silent console, and turns the console on again afterwards.
// Tests that switch debug lines on switch them off themselves.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureLogging();
    Log::setConsole(false);
    Log::buffer().clear();
  }
  void TearDown() override { Log::setConsole(true); }
};

TEST(LogRedact, ReplacesPathsFileNamesAndKeyLikeTokens) {
  struct Case {
    std::string in, out;
  };
  // The pairs mark where the rules end. A quoted path may contain spaces and runs to its closing
  // quote, while an unquoted one stops at a space. `/tmp`, with a single part, stays, and so does
  // `notes.md`, though `IMG_0001.HEIC` is masked. The 44-character key is replaced by its length,
  // but a UUID and a token of 19 characters stay readable. In the last pair a path is found even
  // right behind a word.
  std::vector<Case> cases = {
      {"FileSystemException: Cannot open file, path = '/Users/ann/My Photos/a b.jpg' (OS Error: No such "
       "file, errno = 2)",
       "FileSystemException: Cannot open file, path = '<path>' (OS Error: No such file, errno = 2)"},
      {"copying to '/tmp/x y/z'", "copying to '<path>'"},
      {"scanning /home/ann/Pictures/2024 now", "scanning <path> now"},
      {"temp folder /tmp stays", "temp folder /tmp stays"},
      {"IMG_0001.HEIC, notes.md", "<file>, notes.md"},
      {"key AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= sent", "key <redacted:44> sent"},
      {"file 3f2a1b4c-1d2e-4f5a-8b9c-0d1e2f3a4b5c done", "file 3f2a1b4c-1d2e-4f5a-8b9c-0d1e2f3a4b5c done"},
      {"short abcdefghij123456789 token", "short abcdefghij123456789 token"},
      {"object files/abc/original", "object files<path>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Log::redact(c.in), c.out) << c.in;
}

TEST(LogEntryFormat, PadsTheLevelAndAddsTheErrorPart) {
  // The time is in microseconds, so this one ends in .123 seconds. Date and time take 19
  // characters and the fraction 4, which puts the level behind position 23. It is padded to seven
  // letters, the width of WARNING.
  LogEntry entry{1'700'000'000'123'000, Level::info, "ombrel.startup", "hello", std::nullopt};
  std::string line = entry.format();
  EXPECT_EQ(line.substr(23), " INFO    ombrel.startup: hello");
  EXPECT_EQ(line[10], 'T');
  EXPECT_EQ(line.substr(19, 4), ".123");
  // Whole milliseconds print three digits; with 456 microseconds more, the fraction grows to six,
  // .123456.
  entry.timeUs += 456;
  entry.level = Level::warning;
  entry.errorType = "StoreUnavailable";
  EXPECT_EQ(entry.format("gone").substr(19),
            ".123456 WARNING ombrel.startup: hello | StoreUnavailable: gone");
  // The entry itself knows only the error's type. The error's text is printed just when the caller
  // hands it to format(), as with `gone` above.
  EXPECT_TRUE(entry.format().ends_with(" | StoreUnavailable"));
  // Values between two named levels count as the lower one: 950 is still a warning, 850 is INFO,
  // and 799 falls to debug.
  EXPECT_EQ(toString(severityOf(950)), "LogSeverity.warning");
  EXPECT_EQ(severityOf(1000), LogSeverity::error);
  EXPECT_EQ(severityOf(799), LogSeverity::debug);
  EXPECT_EQ(Level::byValue(850).name, "INFO");
}

TEST_F(LogTest, KeepsTheLast2000EntriesAndNotifiesOncePerTurn) {
  int notifications = 0;
  auto connection = QObject::connect(&Log::buffer(), &LogBuffer::changed, [&] { ++notifications; });
  ScopedLog log("test");
  for (int i = 0; i < 2001; ++i)
    log.i("line " + std::to_string(i));
  log.d("never delivered");
  // The change signal waits for the event loop, which turns the 2,001 additions into one
  // notification.
  QCoreApplication::processEvents();
  auto entries = Log::buffer().entries();
  ASSERT_EQ(entries.size(), 2000u);
  EXPECT_EQ(entries.front().message, "line 1");
  EXPECT_EQ(entries.back().message, "line 2000");
  EXPECT_EQ(notifications, 1);
  // Clearing a filled ring notifies at once, without a turn of the event loop, and brings the
  // count to 2.
  Log::buffer().clear();
  Log::buffer().clear();  // empty: nobody is told
  EXPECT_EQ(notifications, 2);
  // The lambda refers to a local counter and the buffer outlives this test, so the connection has
  // to be cut before returning.
  QObject::disconnect(connection);
}

TEST_F(LogTest, DebugLinesFollowTheRootLevel) {
  ScopedLog log("test");
  Log::buffer().keepDebugLines(true);
  log.d("debug on");
  Log::buffer().keepDebugLines(false);
  log.d("debug off");
  // The setting counts at the moment of logging: `debug on` stays in the ring after debug lines
  // are switched off.
  auto entries = Log::buffer().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "debug on");
}

TEST_F(LogTest, ErrorsKeepOnlyTheirTypeAndTheConsoleShowsErrnoForFileErrors) {
  std::exception_ptr missing;
  try {
    (void)std::filesystem::file_size("/nonexistent/ombrel/file.jpg");
  } catch (...) {
    missing = std::current_exception();
  }
  LogRecord record{0, Level::warning, "ombrel.test", "reading failed", LogError::of(missing), std::nullopt};
  // The exception's own text would name the path, so the console gives only the error number; 2 is
  // ENOENT, no such file.
  EXPECT_TRUE(Log::consoleLine(record).ends_with(" | filesystem_error: errno 2"));
  ScopedLog("test").w("reading failed", missing);
  ScopedLog("test").w("store failed", std::make_exception_ptr(std::runtime_error("secret /a/b/c detail")));
  auto entries = Log::buffer().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].errorType, "filesystem_error");
  // `detail` stands only in the exception's text, so finding it would mean that more than the type
  // had been kept.
  EXPECT_EQ(Log::buffer().text().find("detail"), std::string::npos);
  // The packages' records arrive through their sink.
  logMessage(LogLevel::warning, "storage", "retrying", "StoreUnavailable");
  // The package called itself `storage`; the prefix `ombrel.` is added on the way in.
  EXPECT_EQ(Log::buffer().entries().back().loggerName, "ombrel.storage");
}

TEST(LogTrail, TrimsToWholeLinesWhenItReached256KiB) {
  ::ombrel::testing::TempDir dir;
  auto file = dir / "longwork.log";
  std::string content;
  // 3,000 lines of 100 bytes make exactly 300,000 bytes, which is over the limit of 262,144.
  while (content.size() < 300'000)
    content += std::string(99, 'x') + "\n";
  content.resize(300'000);
  std::ofstream(file, std::ios::binary) << content;
  LogTrail::trim(file);
  // The last 131,072 bytes would start at 168,928, inside a line. The next newline is at 168,999,
  // so the kept text starts at 169,000 and is 131,000 bytes long.
  auto cut = content.find('\n', 300'000 - 131'072);
  EXPECT_EQ(readLog(file), content.substr(cut + 1));
  // One byte below the limit the file is left alone, even without a single line end in it.
  std::string small(262'143, 'y');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << small;
  LogTrail::trim(file);
  EXPECT_EQ(std::filesystem::file_size(file), 262'143u);
}

// Child side of the shared-trail test: started by the test below in its own process.
TEST(LogTrailChild, AppendsLines) {
  const char* folder = std::getenv("OMBREL_TRAIL_FOLDER");
  if (!folder) GTEST_SKIP() << "started by LogTrail.SeveralProcessesAppendWholeLines";
  configureLogging();
  Log::setConsole(false);
  LogTrail::start(folder, "worker");
  ScopedLog log("child");
  // Four children with 300 lines each give the 1,200 that the parent counts. Long lines leave a
  // torn append room to show up as broken JSON.
  for (int i = 0; i < 300; ++i)
    log.i("line " + std::to_string(i) + " " + std::string(200, 'a' + i % 26));
}

// Child side of the uncaught-error test: an exception that no handler takes ends the process.
TEST(UncaughtChild, Terminates) {
  if (!std::getenv("OMBREL_UNCAUGHT_CHILD"))
    GTEST_SKIP() << "started by LogTest.AnErrorNoHandlerTookIsLoggedBeforeTheProcessEnds";
  configureLogging();
  try {
    throw std::out_of_range("index 7 of 3");
  } catch (...) {
    // Called inside the handler, where the exception is still the current one and a terminate
    // handler can read its type and text.
    std::terminate();  // as the runtime does when an exception leaves a noexcept frame
  }
}

TEST_F(LogTest, AnErrorNoHandlerTookIsLoggedBeforeTheProcessEnds) {
  QProcess child;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("OMBREL_UNCAUGHT_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UncaughtChild.Terminates"});
  ASSERT_TRUE(child.waitForFinished(60'000));
  // std::terminate ends in an abort by default, and Qt reports a process killed by a signal as a
  // crash.
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  // The child leaves its console on, because its standard error is all the parent can look at.
  const std::string err = child.readAllStandardError().toStdString();
  EXPECT_NE(err.find("SEVERE  ombrel.uncaught: not caught anywhere | out_of_range: index 7 of 3"),
            std::string::npos)
      << err;
}

TEST_F(LogTest, SeveralProcessesAppendWholeLinesAndOthersAreMergedBack) {
  ::ombrel::testing::TempDir dir;
  // A trail left readable by others by an older start becomes the owner's alone.
  std::ofstream(dir / "longwork.log").close();
  std::filesystem::permissions(dir / "longwork.log",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  std::vector<std::unique_ptr<QProcess>> children;
  // All children are started before the first is waited for, so that their appends can overlap.
  for (int i = 0; i < 4; ++i) {
    auto child = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("OMBREL_TRAIL_FOLDER", QString::fromStdString(dir.path().string()));
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LogTrailChild.AppendsLines"});
    children.push_back(std::move(child));
  }
  for (auto& child : children) {
    ASSERT_TRUE(child->waitForFinished(60'000));
    EXPECT_EQ(child->exitCode(), 0);
  }
  std::istringstream lines(readLog(dir / "longwork.log"));
  std::string line;
  int count = 0;
  std::set<std::string> engines;
  // A torn or interleaved line would not parse as an object. The `e` field must differ between the
  // four processes, although all of them started their trail as `worker`.
  while (std::getline(lines, line)) {
    auto json = parseJson(line);
    ASSERT_TRUE(json && json->is_object()) << line;
    engines.insert((*json)["e"].get<std::string>());
    ++count;
  }
  EXPECT_EQ(count, 1200);
  EXPECT_EQ(engines.size(), 4u);
  EXPECT_EQ(std::filesystem::status(dir / "longwork.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // This process reads them back, with a broken, a repeated and an odd-level line skipped or mapped.
  std::ofstream(dir / "longwork.log", std::ios::app)
      << "{broken\n\n"
      << R"({"t":1000,"l":850,"n":"ombrel.upload","m":"odd level","e":"service-1z"})"
      << "\n"
      << R"({"t":1000,"l":850,"n":"ombrel.upload","m":"odd level","e":"service-1z"})"
      << "\n"
      << R"({"t":"1","l":800,"n":"x","m":"no time","e":"service-2"})"
      << "\n";
  // This process is a `service` too, like the `service-1z` line above. That line must still be
  // taken, because the whole id decides whose it is, not the part before the dash.
  LogTrail::start(dir.path(), "service");
  ScopedLog("own").i("own line");
  LogTrail::mergeOthers();
  LogTrail::mergeOthers();  // lines already taken are not taken again
  auto entries = Log::buffer().entries();
  // Counts the 1,200 lines of the children plus one `odd level`, since its two identical copies
  // are taken once. The sum stays below the ring's 2,000, so nothing is pushed out.
  int fromOthers = 0;
  for (const auto& entry : entries) {
    if (entry.message == "odd level") {
      EXPECT_EQ(entry.level.name, "INFO");
      EXPECT_EQ(entry.loggerName, "ombrel.upload @service");
    }
    if (entry.loggerName.ends_with("@worker") || entry.message == "odd level") ++fromOthers;
  }
  EXPECT_EQ(fromOthers, 1201);
  // The own line is in the ring from the moment it was logged, so the merges must not bring it in
  // a second time.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const LogEntry& e) { return e.message == "own line"; }),
            1);
}

// The ring after a merge is what sorting both together by time keeps: ties keep the ring's entry first, a
// side out of order is sorted, and only the latest 2,000 stay.
TEST_F(LogTest, AMergeKeepsTimeOrderAndTheLatestEntries) {
  const auto entry = [](int64_t timeUs, std::string message) {
    return LogEntry{timeUs, Level::info, "x", std::move(message), std::nullopt};
  };
  struct Case {
    std::vector<std::pair<int64_t, std::string>> ring, pulled;
    std::vector<std::string> after;
  };
  // In the second case both sides are out of order. At time 10 the ring's `r10` comes first, then
  // `p10` and `p10b` in the order they were pulled; the rest follows by time with 20, 25, 30 and
  // 40.
  const Case cases[] = {
      {{{10, "r10"}, {30, "r30"}}, {{20, "p20"}, {40, "p40"}}, {"r10", "p20", "r30", "p40"}},
      {{{10, "r10"}, {30, "r30"}, {20, "r20"}},
       {{25, "p25"}, {10, "p10"}, {40, "p40"}, {10, "p10b"}},
       {"r10", "p10", "p10b", "r20", "p25", "r30", "p40"}},
      {{}, {{5, "p5"}, {5, "p5b"}}, {"p5", "p5b"}},
      {{{5, "r5"}}, {}, {"r5"}},
  };
  for (const Case& c : cases) {
    Log::buffer().clear();
    for (const auto& [time, message] : c.ring)
      Log::buffer().add(entry(time, message));
    std::vector<LogEntry> pulled;
    for (const auto& [time, message] : c.pulled)
      pulled.push_back(entry(time, message));
    Log::buffer().merge(std::move(pulled));
    std::vector<std::string> after;
    for (const LogEntry& e : Log::buffer().entries())
      after.push_back(e.message);
    EXPECT_EQ(after, c.after);
  }

  Log::buffer().clear();
  // The ring gets the even times 0 to 2998 and the pulled side the odd ones 1 to 2999. Of these
  // 3,000 entries the earliest 1,000 fall out, which leaves times 1000 to 2999.
  for (int i = 0; i < 1500; ++i)
    Log::buffer().add(entry(2 * i, "r" + std::to_string(2 * i)));
  std::vector<LogEntry> pulled;
  for (int i = 0; i < 1500; ++i)
    pulled.push_back(entry(2 * i + 1, "p" + std::to_string(2 * i + 1)));
  Log::buffer().merge(std::move(pulled));
  const auto entries = Log::buffer().entries();
  ASSERT_EQ(entries.size(), LogBuffer::kCapacity);
  EXPECT_EQ(entries.front().timeUs, 1000);
  EXPECT_EQ(entries.back().timeUs, 2999);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const LogEntry& a, const LogEntry& b) { return a.timeUs < b.timeUs; }));
}

TEST_F(LogTest, TheBufferProviderPublishesOneSnapshotPerBurstWhileWatched) {
  ProviderContainer container;
  int snapshots = 0;
  {
    // The subscription lives only inside this block, so that collect() afterwards finds a provider
    // nobody listens to.
    auto subscription = container.listen(logBufferProvider, [&](const LogBufferState&) { ++snapshots; });
    ScopedLog log("screen");
    for (int i = 0; i < 2500; ++i)
      log.i("burst");
    QCoreApplication::processEvents();
    // The 2,500 additions of one turn arrive as a single snapshot, which holds only the 2,000
    // entries the ring kept.
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(container.read(logBufferProvider).entries.size(), 2000u);
    Log::buffer().keepDebugLines(true);
    EXPECT_EQ(container.read(logBufferProvider).level.name, "FINE");
    Log::buffer().keepDebugLines(true);  // already on: nobody is told
    EXPECT_EQ(snapshots, 2);
    Log::buffer().keepDebugLines(false);
  }
  container.collect();
  EXPECT_FALSE(container.exists(logBufferProvider));
  ScopedLog("screen").i("after");
  QCoreApplication::processEvents();
  // One snapshot for the burst, one for switching debug lines on and one for switching them off.
  // The line `after` adds none, because the provider is gone by then.
  EXPECT_EQ(snapshots, 3);
}

// Qt prints its warnings on its own; the log screen and the trail's file must have them too.
TEST_F(LogTest, QtAndQmlWarningsReachTheRingAndTheTrail) {
  ::ombrel::testing::TempDir dir;
  LogTrail::start(dir.path(), "app");  // the first trail of this process stays in use
  {
    ::ombrel::testing::ExpectedQtWarnings expected({QRegularExpression(QStringLiteral("went astray"))});
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nQtObject { Component.onCompleted: console.warn('a binding went astray') }",
        QUrl(QStringLiteral("qrc:/probe.qml")));
    // create() runs Component.onCompleted before it returns, so the QML warning is already out.
    // The caller owns the created object.
    std::unique_ptr<QObject> made(component.create());
    ASSERT_NE(made, nullptr);
    qWarning("a Qt part went astray");
    // The guard has to see both warnings and still let them through, as the searches in the ring
    // below show.
    EXPECT_EQ(expected.seen().size(), 2u);
  }
  const std::string ring = Log::buffer().text();
  // Warnings from QML and from the rest of Qt arrive under separate logger names, `ombrel.qml` and
  // `ombrel.qt`.
  EXPECT_NE(ring.find("ombrel.qml: "), std::string::npos) << ring;
  EXPECT_NE(ring.find("a binding went astray"), std::string::npos) << ring;
  EXPECT_NE(ring.find("ombrel.qt: a Qt part went astray"), std::string::npos) << ring;
  // A trail an earlier test of this process started writes where that test was.
  if (LogTrail::file().parent_path() != dir.path()) return;
  const std::string trail = readLog(LogTrail::file());
  EXPECT_NE(trail.find("a binding went astray"), std::string::npos);
  EXPECT_NE(trail.find("a Qt part went astray"), std::string::npos);
}

TEST_F(LogTest, NoSecretTheSystemHoldsReachesTheRingOrTheTrail) {
  ::ombrel::testing::TempDir dir;
  LogTrail::start(dir.path(), "worker");  // the first trail of this process stays in use
  std::vector<std::string> secrets = {
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",                              // master key, signing seed
      "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",          // index key
      "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEY",                                    // S3 secret key
      "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",                                  // one with slashes
      "sl.B0AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_abcdefGHIJ-klmnop",               // OAuth tokens
      "M.C507_BAY.0.U.-CbpGxQk1m9ZcY3hz7Sx8i0h3WmD!LbDk*qwerty",                   // refresh token
      "ZmFrZSBzaWduYXR1cmUgb2YgYSBiYXRjaCBvZiBvcGVyYXRpb25zIHRoYXQgaXMgbG9uZw==",  // signature
  };
  ScopedLog log("secrets");
  for (const auto& secret : secrets) {
    // Each secret goes in by two ways: in the message, where it has to be redacted, and in an
    // exception's text, of which only the type may be kept.
    log.i("using " + secret);
    log.w("failed", std::make_exception_ptr(std::runtime_error("token " + secret + " refused")));
  }
  std::string ring = Log::buffer().text();
  // Asks the trail for its file and does not use `dir`, because a trail started by an earlier test
  // may still be the one in use.
  std::string trail = readLog(LogTrail::file());
  for (const auto& secret : secrets) {
    EXPECT_EQ(ring.find(secret), std::string::npos) << secret;
    EXPECT_EQ(trail.find(secret), std::string::npos) << secret;
  }
}

// Lines other engines wrote, as found in the trail: what is taken over and what is skipped.
TEST(TrailLine, TakesOtherEnginesWholeLinesAndSkipsTheRest) {
  // The fields after `taken` count only for lines that are taken. The logger gets the engine id up
  // to its dash, so `service-k3` becomes `@service`, while `x` has no dash and stays `@x`. Time
  // and level must be whole numbers, so `1.5` and `"INFO"` are refused. The last row shows what is
  // tolerated: a negative time, a level too large for an int, which becomes -1, and a name that is
  // no string, which is kept as its JSON text.
  const struct {
    const char* line;
    bool taken;
    int64_t timeMs;
    int level;
    const char* logger;
  } cases[] = {
      {R"({"e":"service-k3","t":1714558272345,"l":800,"n":"ombrel.upload","m":"drained"})", true,
       1'714'558'272'345, 800, "ombrel.upload @service"},
      {R"({"e":"app-own","t":1,"l":800,"n":"ombrel","m":"mine"})", false, 0, 0, ""},
      {R"({"e":7,"t":1,"l":800})", false, 0, 0, ""},
      {R"({"e":"x","t":"9:3","l":800})", false, 0, 0, ""},
      {R"({"e":"x","t":1.5,"l":800})", false, 0, 0, ""},
      {R"({"e":"x","t":1,"l":"INFO"})", false, 0, 0, ""},
      {R"([1,2])", false, 0, 0, ""},
      {R"({"e":"x","t":1,)", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      // A clock beyond what microseconds hold is not a time.
      {R"({"e":"x","t":9223372036854775807,"l":800})", false, 0, 0, ""},
      {R"({"e":"x","t":18446744073709551615,"l":800})", false, 0, 0, ""},
      {R"({"e":"x","t":-5,"l":99999999999,"n":{"a":1},"m":[1]})", true, -5, -1, R"({"a":1} @x)"},
  };
  for (const auto& c : cases) {
    auto parsed = parseTrailLine(c.line, "app-own");
    ASSERT_EQ(parsed.has_value(), c.taken) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->timeMs, c.timeMs);
    EXPECT_EQ(parsed->levelValue, c.level);
    EXPECT_EQ(parsed->loggerName, c.logger);
  }
  // So a line whose level was out of range is shown as INFO.
  EXPECT_EQ(Level::byValue(-1).name, "INFO");
}

// A pull's lines against the read before it: each distinct line once, those of the read before skipped,
// and a line gone from the file taken again when it comes back.
TEST(TrailLines, GivesEachNewLineOnceAndForgetsLinesNoLongerInTheFile) {
  // `earlier` is the file at the read before, `text` the file now, and `fresh` the lines the
  // callback must receive, in file order.
  struct Case {
    std::string earlier;
    std::string text;
    std::vector<std::string> fresh;
  };
  // In the first case the second `a` and the blank line give nothing, while `c` counts without a
  // line end. In the third, `b` has gone and `a` is new. A carriage return is part of its line, so
  // `x\r` differs from `x`.
  const Case cases[] = {
      {"", "a\nb\na\n\nc", {"a", "b", "c"}},
      {"a\nb\n", "a\nb\nc\n", {"c"}},
      {"b\nc\n", "a\nc\n", {"a"}},
      {"x\n", "x\r\nx\n", {"x\r"}},
      {"a\n", "", {}},
      {"", "\n\n\n", {}},
  };
  for (const Case& c : cases) {
    // The callback is empty because this read only builds the set that the next one is compared
    // with.
    const TrailLines earlier = TrailLines::read(c.earlier, TrailLines(), [](std::string_view) {});
    std::vector<std::string> fresh;
    const TrailLines now =
        TrailLines::read(c.text, earlier, [&](std::string_view line) { fresh.emplace_back(line); });
    EXPECT_EQ(fresh, c.fresh) << c.text;
    for (const auto& line : c.fresh)
      EXPECT_TRUE(now.contains(line)) << line;
    // A line of the read before stays known only if the present text still has it. For `b\nc\n`
    // followed by `a\nc\n`, `c` is kept and `b` forgotten, so `b` would be new again on its
    // return.
    std::istringstream lines(c.earlier);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(now.contains(line), c.text.find(line + "\n") != std::string::npos) << line;
  }

  // Many lines, each twice, with the first half read before: the table grows and probes past collisions.
  std::string before, text;
  for (int i = 0; i < 20'000; ++i) {
    const std::string line = R"({"e":"service-k3","t":)" + std::to_string(i) + "}\n";
    if (i < 10'000) before += line;
    text += line + line;
  }
  const TrailLines earlier = TrailLines::read(before, TrailLines(), [](std::string_view) {});
  EXPECT_EQ(earlier.size(), 10'000u);
  std::set<std::string> fresh;
  int calls = 0;
  const TrailLines now = TrailLines::read(text, earlier, [&](std::string_view line) {
    fresh.emplace(line);
    ++calls;
  });
  EXPECT_EQ(calls, 10'000);
  EXPECT_EQ(fresh.size(), 10'000u);
  EXPECT_EQ(now.size(), 20'000u);
  // The last known line and the first new one mark the border between the two halves.
  EXPECT_FALSE(fresh.contains(R"({"e":"service-k3","t":9999})"));
  EXPECT_TRUE(fresh.contains(R"({"e":"service-k3","t":10000})"));
}

}  // namespace
}  // namespace ombrel
