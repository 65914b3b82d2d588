// The mirror state: its JSON both ways, and its file in a temporary folder (fresh, kept aside, chained
// saves, no leftovers).

#include "core_storage/src/mirror/mirror_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/mirror/bundle_identity.h"
#include "testing/src/temp_dir.h"

namespace ombrel::storage::mirror_state_test {
namespace {

namespace fs = std::filesystem;

using ombrel::testing::TempDir;

// Creates the parent folders first, since an output stream doesn't make them. Binary mode keeps
// bytes such as \xff\xfe as given, and the unnamed stream closes at the end of the statement, so
// the text is in the file before a test loads it.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the numeric fields the distinct values 1 to 17, so a value written or read under another
// field's name makes a comparison fail. A new field belongs here too: left at its default, it
// would pass the round trip even if it were never written.
MirrorState everyField() {
  MirrorState s;
  s.lastStartedMs = 1;
  s.lastFinishedMs = 2;
  s.lastCompleteMs = 3;
  s.lastError = "StoreException(boom)";
  s.problem = MirrorProblem::targetListingBroken;
  s.hold = DeleteHold::foreignWriter;
  s.heldDeletes = 4;
  s.approvedDeletes = 5;
  s.sourceObjects = 6;
  s.sourceBytes = 7;
  s.targetObjects = 8;
  s.targetBytes = 9;
  s.missingObjects = 10;
  s.missingBytes = 11;
  s.failedObjects = 12;
  s.conflicts = 13;
  s.deletedObjects = 14;
  s.highWaterFileObjects = 15;
  s.pendingDeletes = {{"files/a/meta", 16}};
  s.sourceTails = {{"dev-1", 17}};
  s.approvedHold = DeleteHold::tooMany;
  s.baselineLost = true;
  // An upload partway through: 30,000,000 bytes in parts of 8,388,608 make four parts, the last of
  // 4,834,176 bytes, and three are recorded. The etag keeps its own quotes, so the round trip also
  // covers escaping.
  s.multipart["files/a/video"] =
      MultipartProgress{"up-1", 30'000'000, 8'388'608, "\"abc\"", {{1, "e1"}, {2, "e2"}, {3, "e3"}}, 2};
  return s;
}

TEST(MirrorState, RoundTripsEveryFieldAndWritesRefusalsOnlyAboveZero) {
  MirrorState s = everyField();
  EXPECT_EQ(MirrorState::fromJson(s.toJson()), s);
  // In a default state the unset times are written as null, and null has to read back as unset,
  // not as 0 or an error.
  EXPECT_EQ(MirrorState::fromJson(MirrorState().toJson()), MirrorState());
  MultipartProgress fresh{"up", 1, 2, std::nullopt, {}, 0};
  EXPECT_FALSE(fresh.toJson().contains("refusals"));
  // The whole text is compared, so this fixes the key order, and it shows that a missing etag is
  // written as null while zero refusals are left out.
  EXPECT_EQ(fresh.toJson().dump(), R"({"uploadId":"up","size":1,"partSize":2,"etag":null,"parts":[]})");
  // Keys in the format's order, the lost-baseline mark only when set.
  std::string text = compactJson(MirrorState().toJson());
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // check.
  EXPECT_EQ(text.rfind(R"({"v":1,"lastStartedMs":null,"lastFinishedMs":null,)", 0), 0u);
  EXPECT_EQ(text.find("baselineLost"), std::string::npos);
}

TEST(MirrorState, ReadingTakesAnyNumberAndIgnoresUnknownNames) {
  // Numbers lose their fraction (12.9 reads as 12, 3.7 as 3), and an unknown problem name reads as
  // no problem instead of failing the whole state. Fields that are absent here keep their
  // defaults.
  auto s = MirrorState::fromJson(Json::parse(
      R"({"v":1,"lastStartedMs":12.9,"problem":"noSuchProblem","hold":"tooMany","conflicts":3.7,
          "multipart":{"k":{"uploadId":"u","size":9,"partSize":4,"parts":[{"n":2,"e":"b"},{"n":1,"e":"a"}]}}})"));
  EXPECT_EQ(s.lastStartedMs, 12);
  EXPECT_FALSE(s.problem);
  EXPECT_EQ(s.hold, DeleteHold::tooMany);
  EXPECT_EQ(s.conflicts, 3);
  // Stops the test on a wrong count, because parts[0] is read right after.
  ASSERT_EQ(s.multipart.at("k").parts.size(), 2u);
  EXPECT_EQ(s.multipart.at("k").parts[0].partNumber, 1);  // sorted as read
  // The writer leaves out zero refusals, so a missing name has to mean 0.
  EXPECT_EQ(s.multipart.at("k").refusals, 0);
}

TEST(MirrorState, WrongVersionsAndTypesAreFormatErrors) {
  // A missing version is refused just like a wrong one. Leniency about numbers has limits: a count
  // may carry a fraction, but part number 1.5 is refused, and 1e300 is a valid JSON number that no
  // 64-bit count can hold. The quoted "3" is not converted either.
  const std::vector<std::string> bad = {
      R"({"v":2})",
      R"({})",
      R"([])",
      R"({"v":1,"pendingDeletes":{"k":"soon"}})",
      R"({"v":1,"lastError":5})",
      R"({"v":1,"sourceObjects":"3"})",
      R"({"v":1,"sourceTails":[]})",
      R"({"v":1,"multipart":{"k":{"size":1,"partSize":1,"parts":[]}}})",
      R"({"v":1,"multipart":{"k":{"uploadId":"u","size":1,"partSize":1,"parts":[{"n":1.5,"e":"x"}]}}})",
      R"({"v":1,"heldDeletes":1e300})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(MirrorState::fromJson(Json::parse(text)), FormatError);
  }
  // The list above has already shown that this text throws; here only the message is compared.
  try {
    MirrorState::fromJson(Json::parse(R"({"v":2})"));
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "unsupported mirror state version");
  }
}

TEST(MirrorStatePath, ReplacesEveryCharacterOutsideTheSafeSet) {
  // The slash and the space each become one underscore, while letters, digits, the hyphen and the
  // underscore stay.
  EXPECT_EQ(mirrorStatePath("/s", "a/b c-d_E9"), fs::path("/s/mirrors/a_b_c-d_E9.json"));
  // Dots are replaced as well, so an id of ".." names a plain file in the folder and can't step up
  // out of it.
  EXPECT_EQ(mirrorStatePath("/s", "..").filename(), "__.json");
}

TEST(FileMirrorStateStore, MissingFileIsFreshAndASavedStateComesBack) {
  TempDir dir;
  auto store = FileMirrorStateStore::forStore(dir.path(), "s3 store/1");
  // No file at all gives the plain default, without the lost-baseline mark that an undecodable
  // file sets.
  EXPECT_EQ(store.load(), MirrorState());
  store.save(everyField());
  EXPECT_EQ(store.load(), everyField());
  // The temporary file must be gone once a save has succeeded.
  EXPECT_FALSE(fs::exists(store.path().string() + ".tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
  // The mask drops the file-type bits that stat returns in the same number, leaving only the
  // permissions: read and write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folder needs the owner's execute bit too, without which no file in it could be opened,
  // hence 0700 and not 0600.
  ASSERT_EQ(::stat(store.path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  store.remove();
  EXPECT_FALSE(fs::exists(store.path()));
}

TEST(FileMirrorStateStore, AFileThatDoesNotDecodeIsKeptAsideAndMarksTheBaselineLost) {
  // Four ways to fail: an unsupported version, text that isn't JSON, bytes that aren't UTF-8, and
  // a known field holding the wrong type.
  const std::vector<std::string> texts = {R"({"v":2})", "not json", "\xff\xfe",
                                          R"({"v":1,"pendingDeletes":{"k":"x"}})"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    TempDir dir;
    FileMirrorStateStore store(dir.path() / "mirrors" / "m.json");
    writeText(store.path(), text);
    // Nothing from the bad file is taken over: the result is the default state with just the mark
    // set.
    MirrorState expected;
    expected.baselineLost = true;
    EXPECT_EQ(store.load(), expected);
    // The copy holds the same bytes as the original, so the content can still be examined after a
    // save has replaced the file.
    EXPECT_EQ(readText(store.path().string() + ".bad"), text);
    EXPECT_EQ(readText(store.path()), text);  // untouched until the next save
    // The mark survives a save, so a pass that fails before its hold decision keeps it.
    store.save(store.load());
    // The file decodes again by now, so the mark comes from the saved JSON and no longer from a
    // failed read.
    EXPECT_TRUE(store.load().baselineLost);
  }
}

TEST(FileMirrorStateStore, AnUnreadableFileIsAnErrorWithItsCode) {
  TempDir dir;
  FileMirrorStateStore store(dir.path() / "m.json");
  // Something exists at the path but can't be read as a file. This must be neither a fresh state,
  // as for a missing file, nor a bad one to be kept aside, so load throws.
  fs::create_directories(store.path());  // a folder in the file's place
  try {
    store.load();
    FAIL() << "loaded";
  } catch (const MirrorStateUnreadable& e) {
    EXPECT_EQ(e.code(), EISDIR);
    // The expected text is built from EISDIR, so the test doesn't depend on the platform's number
    // for it.
    EXPECT_EQ(std::string(e.what()), "MirrorStateUnreadable (errno " + std::to_string(EISDIR) + ")");
  }
  // Without an error code the message leaves out the errno part.
  EXPECT_STREQ(MirrorStateUnreadable().what(), "MirrorStateUnreadable");
}

TEST(FileMirrorStateStore, AFailedSaveLeavesTheFileWholeAndDoesNotBlockTheNext) {
  TempDir dir;
  FileMirrorStateStore store(dir.path() / "mirrors" / "m.json");
  MirrorState first = everyField();
  store.save(first);
  // A folder where the temporary file goes makes the next save fail.
  fs::create_directories(store.path().string() + ".tmp");
  // Differs from the first state in conflicts, 99 against 13, so each load shows which of the two
  // saves is in the file.
  MirrorState second;
  second.conflicts = 99;
  EXPECT_THROW(store.save(second), std::system_error);
  EXPECT_EQ(store.load(), first);
  // The folder is empty, so a plain remove is enough. The same store object then saves again,
  // which shows that the failed attempt left nothing behind in it that stops later saves.
  fs::remove(store.path().string() + ".tmp");
  store.save(second);
  EXPECT_EQ(store.load(), second);
}

TEST(FileMirrorStateStore, SavesFromManyThreadsLeaveOneWholeState) {
  TempDir dir;
  FileMirrorStateStore store(dir.path() / "mirrors" / "m.json");
  // Eight threads make 20 saves each through one store, 160 in all, and they all target the same
  // file.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&store, i] {
      MirrorState s;
      s.conflicts = i;
      for (int round = 0; round < 20; ++round)
        store.save(s);
    });
  // The threads use the store by reference, so they must end before it goes away, and a
  // std::thread destroyed while joinable ends the program.
  for (auto& t : threads)
    t.join();
  MirrorState last = store.load();
  // An unset mark shows that the file decoded, so no two saves were mixed in it. Which thread came
  // last isn't fixed, so any conflicts value from 0 to 7 is right.
  EXPECT_FALSE(last.baselineLost);
  EXPECT_GE(last.conflicts, 0);
  EXPECT_FALSE(fs::exists(store.path().string() + ".tmp"));
}

// A size of 10,000 in parts of 1,000 gives ten parts, so the part numbers used with it are in
// range.
MultipartProgress upload(const std::string& id, std::vector<PartEtag> parts, int refusals) {
  return MultipartProgress{id, 10'000, 1'000, "\"abc\"", std::move(parts), refusals};
}

TEST(MirrorPartsLog, ItsPartsJoinOnlyUploadsTheStateHoldsUnderTheSameId) {
  TempDir dir;
  FileMirrorStateStore store(dir.path() / "mirrors" / "m.json");
  MirrorState state;
  state.multipart["files/v/video"] = upload("up-1", {{1, "e1"}, {2, "e2"}}, 2);
  state.multipart["files/w/video"] = upload("up-2", {{1, "w1"}}, 1);
  store.save(state);
  MirrorPartsLog log(store.path());
  // Part 4 is logged before part 3 on purpose: the loaded list must come out sorted by part
  // number, not in the order of the log.
  log.add("files/v/video", "up-1", {4, "e4"});
  log.add("files/v/video", "up-old", {5, "old"});  // an upload given up since
  log.add("files/gone/video", "up-9", {1, "g1"});  // a copy that completed since
  log.add("files/v/video", "up-1", {3, "e3"});
  log.add("files/w/video", "up-2", {1, "other"});  // written whole already: no new part
  MirrorState loaded = store.load();
  // The entry for files/gone/video must not create an upload that the state doesn't have.
  EXPECT_EQ(loaded.multipart.size(), 2u);
  // A new part came after the refusals that were written, so they start again; the other upload's stay.
  EXPECT_EQ(loaded.multipart.at("files/v/video"),
            upload("up-1", {{1, "e1"}, {2, "e2"}, {3, "e3"}, {4, "e4"}}, 0));
  // For a part that the state already has, the state wins: the etag stays w1, not the logged one,
  // and refusals stay at 1.
  EXPECT_EQ(loaded.multipart.at("files/w/video"), upload("up-2", {{1, "w1"}}, 1));

  struct stat info {};
  ASSERT_EQ(::stat(MirrorPartsLog::pathFor(store.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  log.clear();
  // With the log empty, the load equals the saved state again, refusals of 2 included. So the
  // earlier load joined the parts in memory only and didn't write them to the state file.
  EXPECT_EQ(store.load(), state);
  // The log still takes lines after clear, and a count of one shows that the five earlier entries
  // are gone.
  log.add("files/v/video", "up-1", {3, "e3"});
  EXPECT_EQ(MirrorPartsLog::read(store.path()).size(), 1u);
  // Removing the state takes its log along, so old parts can't join a state saved later at the
  // same path.
  store.remove();
  EXPECT_FALSE(fs::exists(MirrorPartsLog::pathFor(store.path())));
}

// What a crash can leave: a line not written whole (zeros where its bytes would be, or cut off) ends the
// list, and nothing after it counts, even a whole line.
TEST(MirrorPartsLog, ALineNotWrittenWholeEndsWhatIsRead) {
  TempDir dir;
  const fs::path statePath = dir.path() / "mirrors" / "m.json";
  const fs::path path = MirrorPartsLog::pathFor(statePath);
  {
    MirrorPartsLog log(statePath);
    for (int n = 1; n <= 3; ++n)
      log.add("files/v/video", "up-1", {n, "e" + std::to_string(n)});
  }
  const std::string written = readText(path);
  // The offsets of the three line ends; the cases below cut and overwrite the text relative to
  // them.
  const size_t first = written.find('\n'), second = written.find('\n', first + 1),
               third = written.find('\n', second + 1);
  // If a line end were missing, the offsets would be useless, as npos + 1 wraps round to 0.
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(written.find_first_not_of('\0', third + 1), std::string::npos);  // the space laid out ahead
  struct Case {
    const char* what;
    // Takes the text by value, so each case starts from the unchanged original.
    std::function<std::string(std::string)> change;
    // How many entries must be read back from the changed file.
    size_t read;
  };
  const std::vector<Case> cases = {
      {"as written", [](std::string t) { return t; }, 3},
      {"the last line's end not written",
       [&](std::string t) {
         // The third line's JSON is still complete, but without its newline it doesn't count, so
         // two entries remain.
         t[third] = '\0';
         return t;
       },
       2},
      {"a block of the middle line not written",
       [&](std::string t) {
         // Hits the key name inside the second line. The third line is intact, yet only the first
         // is read.
         t[first + 3] = '\0';
         return t;
       },
       1},
      {"cut in the last line", [&](std::string t) { return t.substr(0, third - 2); }, 2},
      {"the first line garbled",
       [](std::string t) {
         t[0] = '[';
         return t;
       },
       0},
      {"a line after a gap",
       [&](std::string t) {
         // Keeps the three lines, adds seven zero bytes and then a full copy of the third line.
         // The copy would be valid by itself, but it comes after the gap, so the count stays 3.
         return t.substr(0, third + 1) + std::string(7, '\0') + t.substr(second + 1, third - second);
       },
       3},
      {"part number 0",
       [&](std::string t) {
         // Puts a well-formed JSON line after the first one. Part numbers start at 1, so 0 ends
         // the reading there, and the two good lines behind it are dropped.
         return t.substr(0, first + 1) +
                R"({"k":"files/v/video","u":"up-1","n":0,"e":"x"})"
                "\n" +
                t.substr(first + 1);
       },
       1},
      {"no etag",
       [&](std::string t) {
         return t.substr(0, first + 1) +
                R"({"k":"files/v/video","u":"up-1","n":9})"
                "\n" +
                t.substr(first + 1);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.change(written);
    auto entries = MirrorPartsLog::read(statePath);
    ASSERT_EQ(entries.size(), c.read);
    // The entries must be parts 1, 2 and so on without a gap: what survives is the beginning of
    // the log, not a selection from it.
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(entries[i],
                (MirrorPartsLog::Entry{
                    "files/v/video", "up-1", {static_cast<int>(i + 1), "e" + std::to_string(i + 1)}}));
  }
}

TEST(MirrorPartsLog, LinesFromManyThreadsPastTheSpaceLaidOutAreAllRead) {
  TempDir dir;
  const fs::path statePath = dir.path() / "mirrors" / "m.json";
  MirrorPartsLog log(statePath);
  const std::string longId(3'000, 'u');  // 200 lines of it pass the first space laid out
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int n = 1; n <= 50; ++n)
        log.add("files/" + std::to_string(t) + "/video", longId, {n, "e"});
    });
  for (auto& t : threads)
    t.join();
  auto entries = MirrorPartsLog::read(statePath);
  ASSERT_EQ(entries.size(), 200u);
  // The set drops repeats, so 200 entries with 200 different key and part pairs mean that no line
  // was lost and none was written twice.
  std::set<std::pair<std::string, int>> seen;
  for (const auto& e : entries) {
    EXPECT_EQ(e.uploadId, longId);
    seen.emplace(e.key, e.part.partNumber);
  }
  EXPECT_EQ(seen.size(), 200u);
  // The ids alone take 200 times 3,000 bytes, which is 600,000, so whole lines must come to more.
  EXPECT_GT(fs::file_size(MirrorPartsLog::pathFor(statePath)), 600'000u);
}

TEST(BundleIdentity, ReadsTheLibraryAndGeneration) {
  struct Case {
    std::string text;
    std::optional<BundleIdentity> identity;
  };
  // The library id is required and must be a non-empty string. The generation is not: as a string,
  // a fraction or absent, it reads as 0. Unlike the counts of the mirror state, 2.5 is not cut to
  // 2.
  const std::vector<Case> cases = {
      {R"({"libraryId":"lib-1","generation":3,"wrapped":"..."})", BundleIdentity{"lib-1", 3}},
      {R"({"libraryId":"lib-1","generation":"3"})", BundleIdentity{"lib-1", 0}},
      {R"({"libraryId":"lib-1","generation":2.5})", BundleIdentity{"lib-1", 0}},
      {R"({"libraryId":"lib-1"})", BundleIdentity{"lib-1", 0}},
      {R"({"libraryId":""})", std::nullopt},
      {R"({"generation":1})", std::nullopt},
      {R"({"libraryId":7})", std::nullopt},
      {R"(["libraryId"])", std::nullopt},
      {"\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.identity) {
      EXPECT_EQ(BundleIdentity::parse(asBytes(c.text)), *c.identity);
    } else {
      EXPECT_THROW(BundleIdentity::parse(asBytes(c.text)), FormatError);
    }
  }
}

}  // namespace
}  // namespace ombrel::storage::mirror_state_test
