/*
 * Tests the zip reader against archives made by Python's zipfile, by the zip command, and byte by
 * byte with buildZip and zip64Tail. A test writes an archive into its own temporary directory,
 * opens it, then compares the listed paths, sizes and entry bytes. entryBytes joins the chunks of
 * openRead into one string, and formatErrorOf turns a ChatFormatError into its message, so forged
 * archives can be checked from a table. libarchive serves as a second reader for the mixed Python
 * archive.
 */
#include "core_chats/src/archive/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "core_chats/tests/zip_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::zip_test {
namespace {

std::string entryBytes(const ExportArchive& archive, const std::string& path) {
  std::string out;
  archive.openRead(path, [&](ByteView chunk) {
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  return out;
}

// Every file entry libarchive finds walking the local headers, with its bytes.
std::map<std::string, std::string> libarchiveFiles(const std::string& zip) {
  std::map<std::string, std::string> files;
  archive* reader = archive_read_new();
  archive_read_support_format_zip_streamable(reader);
  EXPECT_EQ(archive_read_open_filename(reader, zip.c_str(), 65536), ARCHIVE_OK);
  archive_entry* entry;
  // Any result but ARCHIVE_OK ends the walk, an error as much as the end of the archive. Entries
  // after that point are missing from the map, so callers must look a path up before comparing its
  // bytes.
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string bytes;
    char buffer[65536];
    la_ssize_t got;
    bool ok = true;
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, size_t(got));
    // A negative count is a read error. The entry is then dropped whole, so partial bytes never
    // enter the map.
    if (got < 0) ok = false;
    if (ok) files[archive_entry_pathname(entry)] = bytes;
  }
  archive_read_free(reader);
  return files;
}

// The script stands in single quotes for the shell, so neither it nor the path may contain one;
// Python strings in the scripts use double quotes. The path arrives as sys.argv[1]. Output is
// discarded, which leaves the returned status as the only sign of failure.
int runPython(const std::string& script, const std::string& out) {
  std::string command = "/usr/bin/python3 -c '" + script + "' '" + out + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Reads every listed entry after opening, because some faults, such as a wrong checksum, show only
// while bytes are read. Returns the first ChatFormatError's message, or "read" if there was none;
// other exceptions pass through and fail the test.
std::string formatErrorOf(const std::string& bytes, const testing::TempDir& dir) {
  auto path = (dir / "forged.zip").string();
  writeBytes(path, bytes);
  try {
    auto archive = ZipArchive::open(path);
    for (const auto& p : archive->paths())
      entryBytes(*archive, p);
  } catch (const ChatFormatError& e) {
    return e.message();
  }
  return "read";
}

TEST(ZipEntryNames, DecodeAsUtf8OrTheLegacyCodePage) {
  struct Case {
    std::string bytes;
    uint16_t flags;
    std::string text;
  };
  // Flag 0x800 declares a UTF-8 name. Without it, valid UTF-8 is kept and other names are decoded
  // from code page 437, where 0x82 is "é" and 0xE9 is "Θ". With it, a stray 0xE9 becomes U+FFFD
  // and the code page is not tried.
  const std::vector<Case> cases = {
      {"caf\xc3\xa9.jpg", 0, "caf\xc3\xa9.jpg"},
      {"M\x81nchen.jpg", 0, "M\xc3\xbcnchen.jpg"},  // 0x81 is "ü" in code page 437
      {"\x82t\xe9.jpg", 0, "\xc3\xa9t\xce\x98.jpg"},
      {"caf\xe9.jpg", 0x800, "caf\xef\xbf\xbd.jpg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zipEntryName(asBytes(c.bytes), c.flags), c.text) << c.bytes;
}

TEST(ZipArchive, ReadsWhatOtherWritersWriteLikeLibarchive) {
  testing::TempDir dir;
  const std::string zip = (dir / "python.zip").string();
  // Deflated and stored entries, one forced Zip64 entry, methods 12 and 14 (left out), a folder, a resource
  // fork, and a comment that holds the end signature.
  const char* script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],\"w\")\n"
      "z.writestr(\"chat/_chat.txt\",\"hello \"*1000,zipfile.ZIP_DEFLATED)\n"
      "z.writestr(\"chat/IMG-20210601-WA0001.jpg\",bytes(range(256))*400,zipfile.ZIP_STORED)\n"
      "with z.open(\"chat/big.mp4\",\"w\",force_zip64=True) as f: f.write(b\"v\"*70000)\n"
      "z.writestr(\"chat/bz.jpg\",\"b\"*100,zipfile.ZIP_BZIP2)\n"
      "z.writestr(\"chat/xz.jpg\",\"x\"*100,zipfile.ZIP_LZMA)\n"
      "z.writestr(\"chat/sub/\",\"\")\n"
      "z.writestr(\"__MACOSX/chat/._a.jpg\",\"fork\")\n"
      "z.writestr(\"chat/.DS_Store\",\"ds\")\n"
      "z.comment=b\"PK\\x05\\x06\"+b\"\\0\"*30\n"
      "z.close()\n";
  ASSERT_EQ(runPython(script, zip), 0);
  auto archive = ZipArchive::open(zip);
  EXPECT_EQ(archive->name(), "python");
  EXPECT_EQ(archive->paths(),
            (std::vector<std::string>{"chat/_chat.txt", "chat/IMG-20210601-WA0001.jpg", "chat/big.mp4"}));
  auto oracle = libarchiveFiles(zip);
  for (const auto& path : archive->paths()) {
    // This check comes first because oracle[path] would insert an empty string for a missing path.
    ASSERT_TRUE(oracle.count(path)) << path;
    EXPECT_EQ(entryBytes(*archive, path), oracle[path]) << path;
    EXPECT_EQ(archive->sizeOf(path), int64_t(oracle[path].size()));
  }
  EXPECT_EQ(archive->sizeOf("chat/bz.jpg"), 0);
  EXPECT_FALSE(archive->localPath("chat/_chat.txt"));
}

TEST(ZipArchive, ReadsAZip64DirectoryOfManyEntries) {
  testing::TempDir dir;
  const std::string zip = (dir / "many.zip").string();
  // 65600 entries exceed 65535, the most that the 16-bit count of the classic end record can hold,
  // so zipfile adds a Zip64 end record.
  const char* script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],\"w\")\n"
      "[z.writestr(\"f%05d.jpg\"%i,str(i)) for i in range(65600)]\n"
      "z.close()\n";
  ASSERT_EQ(runPython(script, zip), 0);
  auto archive = ZipArchive::open(zip);
  ASSERT_EQ(archive->paths().size(), 65600u);
  EXPECT_EQ(archive->paths()[65599], "f65599.jpg");
  EXPECT_EQ(entryBytes(*archive, "f65599.jpg"), "65599");
}

TEST(ZipArchive, RecordsStraddlingReadWindowsReadWhole) {
  testing::TempDir dir;
  // Forty records of about 60 KB each (an unknown extra block): a directory of several read windows whose
  // records straddle their edges.
  std::vector<Piece> pieces;
  // The longest block, 60039 bytes plus its 4-byte header, still fits the 16-bit extra length.
  // Name and data both carry the index, so a mixed-up record is noticed.
  for (int i = 0; i < 40; ++i) {
    std::string extra;
    put16(extra, 0xCAFE);
    put16(extra, 60000 + uint32_t(i));
    extra += std::string(60000 + size_t(i), char('a' + i % 26));
    pieces.push_back({.name = "f" + std::to_string(i) + ".jpg", .data = std::to_string(i), .extra = extra});
  }
  const std::string bytes = buildZip(pieces);
  const std::string zip = (dir / "wide.zip").string();
  writeBytes(zip, bytes);
  auto archive = ZipArchive::open(zip);
  ASSERT_EQ(archive->paths().size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(archive->paths()[size_t(i)], "f" + std::to_string(i) + ".jpg");
    EXPECT_EQ(entryBytes(*archive, archive->paths()[size_t(i)]), std::to_string(i));
  }
  // The directory said to end inside its last record: damaged, though a window has room for it.
  std::string cut = bytes;
  // Without a comment the end record is 22 bytes long, with the directory size at byte 12.
  const size_t sizeAt = cut.size() - 22 + 12;
  uint32_t dirSize = uint8_t(cut[sizeAt]) | uint8_t(cut[sizeAt + 1]) << 8 | uint8_t(cut[sizeAt + 2]) << 16 |
                     uint32_t(uint8_t(cut[sizeAt + 3])) << 24;
  std::string shorter;
  // The last record is over 60000 bytes long, so taking off 1000 leaves its start inside the
  // declared directory and its end outside.
  put32(shorter, dirSize - 1000);
  cut.replace(sizeAt, 4, shorter);
  EXPECT_EQ(formatErrorOf(cut, dir), "the zip directory is damaged");
}

TEST(ZipArchive, LeavesOutEncryptedEntries) {
  testing::TempDir dir;
  std::string plain = (dir / "plain.txt").string(), secret = (dir / "secret.jpg").string();
  writeBytes(plain, "plain");
  writeBytes(secret, "secret");
  const std::string zip = (dir / "locked.zip").string();
  // The first run encrypts secret.jpg, the second adds plain.txt without a password. The cd keeps
  // directory names out of the entries.
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && zip -q -P pw locked.zip secret.jpg && zip -q " +
                         "locked.zip plain.txt")
                            .c_str()),
            0);
  auto archive = ZipArchive::open(zip);
  EXPECT_EQ(archive->paths(), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(entryBytes(*archive, "plain.txt"), "plain");
}

TEST(ZipArchive, KeepsOnlySafeFirstPaths) {
  testing::TempDir dir;
  const std::string zip = (dir / "names.zip").string();
  // "./a.jpg" comes down to the path "a.jpg", so the earlier entry keeps it. A parent step, a
  // leading slash or backslash, and a NUL each exclude an entry; the explicit length 8 keeps the
  // NUL in the string. A backslash inside a name becomes a slash, and the entry with method 9 is
  // left out.
  writeBytes(zip, buildZip({
                      {.name = "a.jpg", .data = "first"},
                      {.name = "./a.jpg", .data = "second"},
                      {.name = "../evil.jpg", .data = "x"},
                      {.name = "/etc/passwd", .data = "x"},
                      {.name = "\\abs.jpg", .data = "x"},
                      {.name = std::string("nul\0.jpg", 8), .data = "x"},
                      {.name = "dir\\b.jpg", .data = "b", .method = 8},
                      {.name = "shrunk.jpg", .data = "x", .method = 9},
                  }));
  auto archive = ZipArchive::open(zip);
  EXPECT_EQ(archive->paths(), (std::vector<std::string>{"a.jpg", "dir/b.jpg"}));
  EXPECT_EQ(entryBytes(*archive, "a.jpg"), "first");
  EXPECT_EQ(entryBytes(*archive, "dir/b.jpg"), "b");
  try {
    entryBytes(*archive, "missing.jpg");
    FAIL();
  } catch (const ChatFileError& e) {
    EXPECT_EQ(e.message(), "not in the zip");
    EXPECT_EQ(e.path(), "missing.jpg");
  }
}

TEST(ZipArchive, SizesFromTheZip64ExtraBlock) {
  testing::TempDir dir;
  // Block id 1 with 8 bytes of payload, the real size 5. The central size 0xFFFFFFFF marks that
  // value as moved here; the compressed size is unmarked, so the block holds no second number.
  std::string extra;
  put16(extra, 1);
  put16(extra, 8);
  put64(extra, 5);
  const std::string zip = (dir / "extra.zip").string();
  writeBytes(zip, buildZip({{.name = "v.mp4", .data = "video", .size = 0xFFFFFFFF, .extra = extra}}));
  auto archive = ZipArchive::open(zip);
  EXPECT_EQ(archive->sizeOf("v.mp4"), 5);
  EXPECT_EQ(entryBytes(*archive, "v.mp4"), "video");
}

TEST(ZipArchive, EachStructuralFaultHasItsOwnError) {
  testing::TempDir dir;
  const std::string good = buildZip({{.name = "a.jpg", .data = std::string(5000, 'a'), .method = 8}});
  std::string garbageDir = good;
  garbageDir[good.find("PK\x01\x02")] = 'X';
  // The false signature is followed by "z" bytes, so its comment length would read as 0x7A7A, or
  // 31354, far more than the file holds.
  std::string forgedComment =
      buildZip({{.name = "a.jpg", .data = "a"}}, std::string("PK\x05\x06", 4) + std::string(40, 'z'));
  std::string badHeader = good;
  badHeader[0] = 'X';
  std::string altered = buildZip({{.name = "a.jpg", .data = "abcdef"}});
  // 30 bytes of fixed local header and 5 of name come before the data, so this alters the first
  // data byte and leaves the checksum as it was.
  altered[30 + 5] = 'X';
  std::string noLocator = buildZip({{.name = "a.jpg", .data = "a"}}, "", true);
  // The 20-byte locator stands just before the 22-byte end record; this hits the first byte of its
  // signature.
  noLocator[noLocator.size() - 22 - 20] = 'X';
  std::string tooMany = zip64Tail(1'000'001, 0, 0);
  tooMany.replace(tooMany.size() - 22 - 20 + 8, 8, std::string("\0\0\0\0\0\0\0\0", 8));
  std::string bigDir = zip64Tail(1, 256LL * 1024 * 1024 + 1, 0);
  std::string pastEnd = zip64Tail(1, 0, 0);
  // Byte 8 of the locator starts the record's offset. With 0xF0 there it points to 240 in a file
  // of 98 bytes.
  pastEnd.replace(pastEnd.size() - 22 - 20 + 8, 1, "\xF0");
  // Four bytes in front move the record to offset 4 while the locator still says 0.
  std::string missing = "xxxx" + zip64Tail(1, 0, 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"short", "not a zip"},
      {good.substr(0, good.size() - 10), "not a zip"},
      {garbageDir, "the zip directory is damaged"},
      {badHeader, "a zip entry has no header"},
      {buildZip({{.name = "a.jpg", .data = "a", .offset = 100000}}), "a zip entry points past the end"},
      {buildZip({{.name = "a.jpg", .data = "a", .compressedSize = 100000}}), "a zip entry runs past the end"},
      {altered, "a zip entry is damaged"},
      {buildZip({{.name = "a.jpg", .data = "abc", .size = 2}}), "a zip entry is larger than it says"},
      {buildZip({{.name = "a.jpg", .data = "abc", .method = 8, .size = 4}}), "a zip entry is damaged"},
      {buildZip({{.name = "a.jpg", .data = "abc", .crc = 7}}), "a zip entry is damaged"},
      {noLocator, "a Zip64 zip without its locator"},
      {pastEnd, "a Zip64 record points past the end"},
      {missing, "a Zip64 record is missing"},
      {tooMany, "the zip holds too many files"},
      {bigDir, "the zip directory is damaged"},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(formatErrorOf(cases[i].first, dir), cases[i].second) << "case " << i;
  EXPECT_EQ(formatErrorOf(forgedComment, dir), "read");
  // A comment holding a whole record that fits: the record whose comment ends the file is the real one.
  std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  auto archive = ZipArchive::open(
      (writeBytes((dir / "fake.zip").string(), buildZip({{.name = "a.jpg", .data = "a"}}, fake)),
       (dir / "fake.zip").string()));
  EXPECT_EQ(archive->paths(), std::vector<std::string>{"a.jpg"});
}

TEST(ZipArchive, ADamagedEntryLeavesTheOthersReadable) {
  testing::TempDir dir;
  const std::string zip = (dir / "mixed.zip").string();
  writeBytes(zip,
             buildZip({{.name = "bad.jpg", .data = "abc", .crc = 1}, {.name = "good.jpg", .data = "ok"}}));
  auto archive = ZipArchive::open(zip);
  // The wrong checksum is compared only as the entry is read, so open succeeds and the fault stays
  // with bad.jpg.
  EXPECT_THROW(entryBytes(*archive, "bad.jpg"), ChatFormatError);
  EXPECT_EQ(entryBytes(*archive, "good.jpg"), "ok");
  // A consumer that stops early gets no verdict on the rest.
  archive->openRead("bad.jpg", [](ByteView) { return false; });
}

}  // namespace
}  // namespace ombrel::chats::zip_test
