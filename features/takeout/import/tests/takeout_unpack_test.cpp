/*
 * Tests planning, unpacking, naming and the choice of capture time directly, with no event loop,
 * controller or database. Most cases write small zips with chosen entry names, checksums and
 * declared sizes, let the real reader turn them into a library, and unpack every folder of it
 * through one helper. What is checked is the result list, the files left on disk and the kind of
 * exception. The disk-full case needs root and a mount of its own, and is skipped where it cannot
 * have them.
 */
#include "features/takeout/import/takeout_unpack.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/tests/zip_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::takeout::unpack_test {

namespace fs = std::filesystem;
const std::string kRoot = "Takeout/Google Photos/";

chats::zip_test::Piece piece(std::string name, std::string data) {
  chats::zip_test::Piece p{};
  p.name = std::move(name);
  p.data = std::move(data);
  return p;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The timestamp goes in unquoted, so a caller can pass a number, an exponent form or a string with
// its own quotes.
std::string takenJson(const std::string& timestamp) {
  return R"({"photoTakenTime":{"timestamp":)" + timestamp + "}}";
}

std::string writeZip(const testing::TempDir& dir, const std::string& name,
                     const std::vector<chats::zip_test::Piece>& pieces) {
  std::string path = (dir / name).string();
  chats::zip_test::writeBytes(path, chats::zip_test::buildZip(pieces));
  return path;
}

// Plans all folders and unpacks on the calling thread, which is why `counts` can be filled without
// a lock. `stop` sets the switch before the first item, not during the run.
std::vector<UnpackResult> unpackAll(const TakeoutLibrary& library, const fs::path& runDir, bool stop = false,
                                    std::vector<int64_t>* counts = nullptr) {
  std::vector<size_t> all;
  for (size_t i = 0; i < library.folders.size(); ++i)
    all.push_back(i);
  TakeoutPlan plan = planTakeoutImport(library, all);
  std::atomic<bool> stopped{stop};
  return unpackTakeout(
      library.archives, plan.requests, plan.copyAll,
      [&](int64_t done) {
        if (counts) counts->push_back(done);
      },
      stopped, runDir);
}

TEST(SafeEntryName, KeepsNamesCreatableAndTheirExtension) {
  // The entry with a NUL gives its length, 8, because a plain literal would end at that byte. An
  // invalid byte turns into the replacement character, not "_". The last name has 254 characters
  // and loses 54 from the front.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c\\d.jpg", "a_b_c_d.jpg"},
      {"..hidden.jpg", "hidden.jpg"},
      {"...", "file"},
      {"", "file"},
      {std::string("a\0b\x7f.jpg", 8), "a_b_.jpg"},
      {"evil\u202egpj.exe", "evil_gpj.exe"},
      {"\ufeffx\u2066.png", "_x_.png"},
      {"caf\xe9.jpg", "caf\ufffd.jpg"},
      {std::string(250, 'a') + ".jpg", std::string(196, 'a') + ".jpg"},
  };
  for (const auto& [raw, safe] : cases)
    EXPECT_EQ(safeEntryName(raw), safe) << raw;

  std::string japanese;
  for (int i = 0; i < 200; ++i)
    japanese += "写";
  const std::string cut = safeEntryName(japanese + ".jpg");
  // The name starts at 604 bytes and ends at 253: 83 characters of three bytes and the four of
  // ".jpg".
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with("写.jpg"));
  // 253 leaves 1 when divided by 3. A cut inside a character would leave another remainder or
  // break the text.
  EXPECT_EQ(cut.size() % 3, 1u);  // whole three-byte characters and ".jpg"
  // The leading dot goes first, then 100 of the 300 letters; with no extension the end of the name
  // is kept all the same.
  EXPECT_EQ(safeEntryName("." + std::string(300, 'x')), std::string(200, 'x'));
}

TEST(TakeoutPlan, AlbumsAndImportNameFollowTheTickedFolders) {
  testing::TempDir dir;
  TakeoutLibrary library = readTakeoutParts(
      {writeZip(dir, "t.zip",
                {piece(kRoot + "Photos from 2020/a.jpg", "a"), piece(kRoot + "Bin/b.jpg", "b"),
                 piece(kRoot + "Holidays/metadata.json", R"({"title":"Holidays"})"),
                 piece(kRoot + "Holidays/c.jpg", "c"), piece(kRoot + "Paris/d.jpg", "d"),
                 piece(kRoot + "Rome/e.jpg", "e")})});
  // Order: the year, then Holidays, Paris, Rome, then the bin.
  ASSERT_EQ(library.folders.size(), 5u);
  // Neither the year nor the bin is an album, so both items carry the root key and the import name
  // has no suffix.
  TakeoutPlan years = planTakeoutImport(library, {0, 4});
  EXPECT_EQ(years.importName, "Google Photos");
  ASSERT_EQ(years.albums.size(), 1u);
  EXPECT_EQ(years.albums[0].key, "takeout:google-photos");
  EXPECT_EQ(years.albums[0].kind, "source");
  EXPECT_EQ(years.albumKeys, (std::vector<std::string>{"takeout:google-photos", "takeout:google-photos"}));
  EXPECT_TRUE(years.copyAll);

  // The year is ticked too but does not count towards the name, which therefore shows the title of
  // the single album.
  TakeoutPlan one = planTakeoutImport(library, {0, 1});
  EXPECT_EQ(one.importName, "Google Photos: Holidays");
  ASSERT_EQ(one.albums.size(), 2u);
  EXPECT_EQ(one.albums[1].key, "takeout:album:Holidays");
  EXPECT_EQ(one.albums[1].parentKey, "takeout:google-photos");
  EXPECT_EQ(planTakeoutImport(library, {1, 2, 3}).importName, "Google Photos: 3 albums");
  // An empty request list is what makes importTakeout return before it starts any work.
  EXPECT_TRUE(planTakeoutImport(library, {}).requests.empty());
}

TEST(TakeoutUnpack, UnpacksIntoNumberedSlotsWithGooglesTimes) {
  testing::TempDir dir;
  auto damaged = piece(kRoot + "A/broken.jpg", "0123456789");
  // A stored checksum that does not fit the data, so the entry is found but fails while it is
  // extracted.
  damaged.crc = 1;
  std::string japanese;
  for (int i = 0; i < 200; ++i)
    japanese += "写";
  // Sidecars are not items of their own: this part gives four results and the next one two, in
  // slots 0 to 5.
  std::string one = writeZip(
      dir, "t-1.zip",
      {piece(kRoot + "A/same.jpg", "first"), piece(kRoot + "A/same.jpg.json", takenJson("\" 1600000000 \"")),
       damaged, piece(kRoot + "A/" + japanese + ".jpg", "jp"), piece(kRoot + "A/zero.png", "z"),
       piece(kRoot + "A/zero.png.json", takenJson("0"))});
  std::string two = writeZip(
      dir, "t-2.zip",
      {piece(kRoot + "B/same.jpg", "second"), piece(kRoot + "B/same.jpg.json", takenJson("7258118401")),
       piece(kRoot + "B/late.jpg", "l"), piece(kRoot + "B/late.jpg.json", takenJson("1.6e9"))});
  TakeoutLibrary library = readTakeoutParts({one, two});
  std::vector<int64_t> counts;
  std::vector<UnpackResult> results = unpackAll(library, dir / "run", false, &counts);

  ASSERT_EQ(results.size(), 6u);
  // The blanks inside the quoted timestamp are accepted, and 1600000000 seconds become
  // milliseconds.
  EXPECT_EQ(results[0], (UnpackResult{(dir / "run" / "0" / "same.jpg").string(), 1'600'000'000'000}));
  EXPECT_EQ(results[1].path, std::nullopt);  // its CRC does not match: skipped, no half file left
  EXPECT_FALSE(fs::exists(dir / "run" / "1" / "broken.jpg"));
  ASSERT_TRUE(results[2].path);
  EXPECT_EQ(readAll(*results[2].path), "jp");
  // A timestamp of 0 means no time; the file itself is still delivered.
  EXPECT_EQ(results[3], (UnpackResult{(dir / "run" / "3" / "zero.png").string(), std::nullopt}));
  // Named same.jpg like the first item, yet in slot 4, so neither replaces the other.
  EXPECT_EQ(readAll(*results[4].path), "second");
  // 7258118401 is one second after the start of 2200 in UTC.
  EXPECT_EQ(results[4].takenMs, std::nullopt);  // past 2200
  // 1.6e9 is valid JSON for the same number of seconds and has to be understood as such.
  EXPECT_EQ(results[5].takenMs, 1'600'000'000'000);
  // Six items give a step of 6 / 100 + 1 = 1, so each is reported, the skipped one included.
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST(TakeoutUnpack, HostileEntryNamesUnpackUnderSafeNamesInsideTheirSlot) {
  testing::TempDir dir;
  // Too long for any Linux file name, but a zip entry can carry it.
  const std::string longName = std::string(4000, 'n') + ".jpg";
  std::string zip =
      writeZip(dir, "hostile.zip",
               {piece(kRoot + "A/../../../escape.jpg", "up"), piece(kRoot + "A/" + longName, "long"),
                piece(kRoot + "A/\u202egpj.exe.jpg", "bidi"), piece(kRoot + "A/..hidden.jpg", "dots")});
  TakeoutLibrary library = readTakeoutParts({zip});
  std::vector<UnpackResult> results = unpackAll(library, dir / "run");
  std::vector<std::string> names;
  for (const UnpackResult& r : results) {
    ASSERT_TRUE(r.path);
    const fs::path path(*r.path);
    // Each file must lie exactly two levels below: the run folder, its slot, then the file.
    EXPECT_EQ(path.parent_path().parent_path(), dir / "run") << *r.path;
    EXPECT_LE(path.filename().string().size(), 255u);
    names.push_back(path.filename().string());
  }
  // Four entries give three results: the one that climbs with ".." yields no item at all. The
  // others keep their order, cut to 200 characters, with the direction mark replaced, and with the
  // leading dots gone.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(196, 'n') + ".jpg", "_gpj.exe.jpg", "hidden.jpg"}));
  EXPECT_FALSE(fs::exists(dir / "escape.jpg"));
}

TEST(TakeoutUnpack, FolderExportsAreReadInPlaceAndStopsComeBeforeAnyItem) {
  testing::TempDir dir;
  fs::create_directories(dir / "Google Photos" / "Trip");
  std::ofstream(dir / "Google Photos" / "Trip" / "a.jpg") << "a";
  TakeoutLibrary library = readTakeoutParts({(dir / "Google Photos").string()});
  std::vector<UnpackResult> results = unpackAll(library, dir / "run");
  ASSERT_EQ(results.size(), 1u);
  // The path is the export's own file, and below no run folder exists, so nothing was copied.
  EXPECT_EQ(results[0].path, (dir / "Google Photos" / "Trip" / "a.jpg").string());
  EXPECT_FALSE(fs::exists(dir / "run"));

  // The switch is already set, so the loop throws before it looks at its only item.
  EXPECT_THROW(unpackAll(library, dir / "run", true), TakeoutStopped);
}

TEST(TakeoutUnpack, DeclaredSizesBeyondTheFreeSpaceAreADiskFullProblem) {
  testing::TempDir dir;
  std::vector<chats::zip_test::Piece> pieces;
  for (int i = 0; i < 200; ++i) {
    auto p = piece(kRoot + "A/" + std::to_string(i) + ".jpg", "x");
    // Only the declared size is raised, the data stays one byte. 200 entries claim 750 GiB
    // together, which has to exceed the free space of the volume with the temporary folder.
    p.size = 0xF0000000u;  // 3.75 GiB each as the directory claims
    pieces.push_back(p);
  }
  TakeoutLibrary library = readTakeoutParts({writeZip(dir, "huge.zip", pieces)});
  try {
    unpackAll(library, dir / "run");
    FAIL() << "unpacked";
  } catch (const TakeoutProblem& problem) {
    EXPECT_EQ(problem.message(), kDiskFull);
  }
  // The sum is checked before the first slot is made, so a refusal leaves no folder behind.
  EXPECT_FALSE(fs::exists(dir / "run"));
}

// A volume that runs out while unpacking: a tmpfs of few inodes in a mount namespace of this process.
TEST(TakeoutUnpack, AFullDiskWhileUnpackingIsTheDiskFullProblem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  testing::TempDir dir;
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // The process gets its own mount table, and making "/" private keeps the small mount from
  // spreading to the rest of the system.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  // Limits inodes, not bytes: eight items of 100 bytes fit easily into 1 MiB, so the check up
  // front passes. Each item needs a folder and a file, and six inodes run out on the way.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,nr_inodes=6"), 0) << std::strerror(errno);
  std::vector<chats::zip_test::Piece> pieces;
  for (int i = 0; i < 8; ++i)
    pieces.push_back(piece(kRoot + "A/" + std::to_string(i) + ".jpg", std::string(100, 'x')));
  // The zip is written outside the small volume, so it uses none of the inodes there.
  TakeoutLibrary library = readTakeoutParts({writeZip(dir, "t.zip", pieces)});
  try {
    unpackAll(library, small / "run");
    // Not FAIL(), which would return at once and skip the unmount at the end.
    ADD_FAILURE() << "unpacked";
  } catch (const TakeoutProblem& problem) {
    EXPECT_EQ(problem.message(), kDiskFull);
  }
  ::umount(small.c_str());
}

TEST(TakeoutCapture, GooglesTimeIsKeptOnlyWhereTheFilesOwnDisagrees) {
  const int64_t taken = 1'600'000'000'000;
  // Only the time and its source matter to the decision; path and flag are fillers.
  auto own = [](int64_t ms, media::CaptureSource source) {
    return media::SharedItem{"/x", false, ms, source};
  };
  struct Case {
    std::optional<media::SharedItem> own;
    std::optional<media::CaptureSource> written;
  };
  // A gap of exactly 2000 ms still counts as agreement, one of 3000 ms does not, in either
  // direction. The fileMtime case matches Google's time to the millisecond and still gets a
  // capture, because that source is weak.
  const std::vector<Case> cases = {
      {own(taken + 1500, media::CaptureSource::exif), std::nullopt},
      {own(taken - 2000, media::CaptureSource::video), std::nullopt},
      {own(taken + 3000, media::CaptureSource::exif), media::CaptureSource::exif},
      {own(taken - 3000, media::CaptureSource::filename), media::CaptureSource::filename},
      {own(taken, media::CaptureSource::fileMtime), media::CaptureSource::sidecar},
      {std::nullopt, media::CaptureSource::sidecar},
  };
  for (const Case& c : cases) {
    std::optional<StagedCapture> capture = takeoutCaptureFor(taken, c.own);
    // Stops the test on a mismatch, so the checks below can rely on both values being present or
    // both absent.
    ASSERT_EQ(capture.has_value(), c.written.has_value());
    if (!capture) continue;
    EXPECT_EQ(capture->ms, taken);
    // Google's time is written without an offset, whatever the file's own source was.
    EXPECT_EQ(capture->tz, std::nullopt);
    EXPECT_EQ(capture->source, *c.written);
  }
}

}  // namespace ombrel::takeout::unpack_test
