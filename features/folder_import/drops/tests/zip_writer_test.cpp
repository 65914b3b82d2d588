/*
 * Checks the names and the bytes that writeZip() produces. Small archives are read whole and
 * walked field by field from the end record through the central directory to the local headers,
 * and outside readers must accept them too. Two further tests cross the limits of the classic
 * format, one by the number of entries and one by file size, and look for the Zip64 records. The
 * offsets used are those of the zip format, whose numbers are little-endian.
 */
#include "features/folder_import/drops/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>

#include "testing/src/file_bytes.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readAll(const fs::path& path) {
  return ::ombrel::testing::fileText(path);
}

// The first and last MiB of a large archive at their offsets: its local headers and its central directory,
// without holding gigabytes of entry data (read byte by byte into one string, that was most of a minute).
class FileEnds {
 public:
  // A file of up to 1 MiB is held whole in both strings. For one of 3 MiB, the head covers the
  // first MiB, tailAt_ is 2 MiB, and the MiB between them is not kept.
  explicit FileEnds(const fs::path& path) : size_(fs::file_size(path)) {
    std::ifstream in(path, std::ios::binary);
    head_.resize(std::min<size_t>(size_, kSpan));
    in.read(head_.data(), std::streamsize(head_.size()));
    tailAt_ = size_ - std::min<size_t>(size_, kSpan);
    tail_.resize(size_ - tailAt_);
    in.seekg(std::streamoff(tailAt_));
    in.read(tail_.data(), std::streamsize(tail_.size()));
  }
  size_t size() const { return size_; }
  char operator[](size_t at) const {
    if (at < head_.size()) return head_[at];
    if (at >= tailAt_ && at < size_) return tail_[at - tailAt_];
    // Fails the test without ending it, since an operator that returns a value cannot use ASSERT.
    // Offsets past the end of the file land here too.
    ADD_FAILURE() << "offset " << at << " lies between the archive's ends";
    return 0;
  }

 private:
  static constexpr size_t kSpan = 1 << 20;
  size_t size_;
  size_t tailAt_ = 0;
  std::string head_;
  std::string tail_;
};

// Works on a string as well as on FileEnds. The cast to uint8_t comes first because char may be
// signed: a byte such as 0xFF would otherwise widen to -1 and set all the higher bits. The bytes
// 50 4B 01 02 give 0x02014B50.
template <class Bytes>
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
template <class Bytes>
uint16_t le16(const Bytes& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Returns the status from system(), which is 0 when the command ran and exited with 0.
int run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

void expectLibarchiveReads(const fs::path& zip) {
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  ASSERT_EQ(archive_read_open_filename(reader, zip.c_str(), 65536), ARCHIVE_OK);
  archive_entry* entry;
  std::vector<char> sink(65536);
  int status;
  // The data goes into a buffer that is overwritten again and again: reading it makes libarchive
  // unpack the entries instead of just listing them.
  while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK)
    while (archive_read_data(reader, sink.data(), sink.size()) > 0) {
    }
  EXPECT_EQ(status, ARCHIVE_EOF) << archive_error_string(reader);
  archive_read_free(reader);
}

// What three independent readers make of an archive: unzip's test, Python's zipfile and libarchive. Each
// reads every byte, so they read side by side.
void expectReadable(const fs::path& zip, bool withLibarchive = true) {
  // The path stands in single quotes in both commands, so it must not contain one itself.
  auto unzip = std::async(std::launch::async, [&] { return run("unzip -tq '" + zip.string() + "'"); });
  auto python = std::async(std::launch::async, [&] {
    return run(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "sys.exit(0 if z.testzip() is None else 1)\" '" +
        zip.string() + "'");
  });
  // Runs on the calling thread while the two processes work. The get() calls below then wait for
  // them.
  if (withLibarchive) expectLibarchiveReads(zip);
  EXPECT_EQ(unzip.get(), 0) << "unzip -t";
  EXPECT_EQ(python.get(), 0) << "python zipfile";
}

// Pairs each regular file with its folder relative to the root, "." for files directly in it.
// Folders yield no source of their own. The order is whatever the directory gives, so the tests
// must not rely on it.
std::vector<ZipSource> sourcesOf(const fs::path& root) {
  std::vector<ZipSource> sources;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto dir = fs::relative(entry.path().parent_path(), root).string();
    sources.push_back({entry.path().string(), dir.empty() ? "." : dir});
  }
  return sources;
}

TEST(ZipNames, EveryPartIsSafeAndCollisionsAreNumbered) {
  // A backslash becomes an underscore, since some readers take it for a separator. A relative
  // folder of "." adds no part to the name.
  EXPECT_EQ(zipEntryName("Scans\\2024", ".", "a.jpg"), "Scans_2024/a.jpg");
  // Parts made of dots alone are replaced, so that no entry name can climb out of the folder it is
  // unpacked into.
  EXPECT_EQ(zipEntryName("Trip", "...", "x.txt"), "Trip/_/x.txt");
  EXPECT_EQ(zipEntryName("Trip", "a/../b", "x"), "Trip/a/_/b/x");
  EXPECT_EQ(zipEntryName("..", ".", ".."), "_/_");
  // The three bytes are U+202E, which reverses the text after it and would make the name appear to
  // end in another extension.
  EXPECT_EQ(safeNameSegment("evil\xe2\x80\xaegpj.exe"), "evil_gpj.exe");
  EXPECT_EQ(safeNameSegment("tab\there\x7f"), "tab_here_");
  // A lone 0xE9 is not valid UTF-8 and becomes U+FFFD, the replacement character.
  EXPECT_EQ(safeNameSegment("caf\xe9"), "caf\xef\xbf\xbd");
  // Shared by the calls below: each call adds the name it gives out, which is how the third
  // request for the same name reaches (3).
  std::set<std::string> used;
  EXPECT_EQ(uniqueEntryName("T/a_b.txt", used), "T/a_b.txt");
  EXPECT_EQ(uniqueEntryName("T/a_b.txt", used), "T/a_b (2).txt");
  EXPECT_EQ(uniqueEntryName("T/a_b.txt", used), "T/a_b (3).txt");
  EXPECT_EQ(uniqueEntryName("T/archive.tar.gz", used), "T/archive.tar.gz");
  // The number goes before the last extension, and only a dot in the file's own name counts: for
  // T.d/README it goes at the end.
  EXPECT_EQ(uniqueEntryName("T/archive.tar.gz", used), "T/archive.tar (2).gz");
  EXPECT_EQ(uniqueEntryName("T.d/README", used), "T.d/README");
  EXPECT_EQ(uniqueEntryName("T.d/README", used), "T.d/README (2)");
  EXPECT_EQ(zipNameFor("Holiday/2024"), "Holiday_2024.zip");
  // The two-byte é brings the name to 201 bytes. It is dropped whole, because half of it would be
  // invalid UTF-8.
  EXPECT_EQ(zipNameFor(std::string(199, 'a') + "\xc3\xa9"), std::string(199, 'a') + ".zip");
}

TEST(ZipWriter, PacksAFolderThatEveryReaderAccepts) {
  testing::TempDir dir;
  auto root = dir.path() / "Trip";
  // This file and the next both map to Trip/a_b.txt, so whichever comes second gets the number.
  writeText(root / "a\\b.txt", "one");
  writeText(root / "a_b.txt", "two");
  writeText(root / "small.txt", std::string(100, 'x'));
  writeText(root / "two.txt", std::string(200, 'y'));
  writeText(root / "empty.txt", "");
  writeText(root / "sub" / "clip.mov", std::string(2'500'000, 'm'));
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i)
    text += "line " + std::to_string(i) + "\n";
  writeText(root / "sub" / "log.txt", text);
  writeText(root / "setuid.sh", "#!/bin/sh\n");
  ::chmod((root / "setuid.sh").c_str(), 04755);
  auto sources = sourcesOf(root);
  // The last two sources cannot be packed: one was never created, the other is a folder. They are
  // added after the scan, which would not have listed them.
  sources.push_back({(root / "vanished.txt").string(), "."});
  fs::create_directories(root / "folder.txt");
  sources.push_back({(root / "folder.txt").string(), "."});

  auto zip = dir.path() / "zip.part";
  std::vector<std::pair<int64_t, int64_t>> progress;
  auto result = writeZip(
      "Trip", [&](int64_t f, int64_t b) { progress.emplace_back(f, b); }, sources, zip.string());

  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.entries, 8);
  ASSERT_EQ(result.failures.size(), 2u);
  std::map<std::string, ZipFailure> failures;
  for (const auto& f : result.failures)
    failures[f.path] = f;
  EXPECT_EQ(failures["vanished.txt"].error, ENOENT);
  EXPECT_EQ(failures["folder.txt"].message, "Not a regular file.");
  ASSERT_FALSE(progress.empty());
  // Progress counts the sources dealt with, failed ones included: 8 packed and 2 failed.
  EXPECT_EQ(progress.back().first, 10);
  expectReadable(zip);

  // The entries as the central directory lists them: name, method, sizes and the mode they carry.
  const std::string bytes = readAll(zip);
  // The end record is 22 bytes long when the archive has no comment, so it starts that far from
  // the end. It holds the entry count at 8 and the start of the central directory at 16.
  const size_t end = bytes.size() - 22;
  ASSERT_EQ(le32(bytes, end), 0x06054B50u);
  EXPECT_EQ(le16(bytes, end + 8), 8);
  size_t at = le32(bytes, end + 16);
  std::map<std::string, std::tuple<uint16_t, uint32_t, uint32_t, uint32_t>> entries;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(le32(bytes, at), 0x02014B50u);
    // The high byte 3 names Unix as the system, which makes readers take the mode from the
    // attributes. The low byte 0x2D is version 45.
    EXPECT_EQ(le16(bytes, at + 4), 0x032D);
    EXPECT_EQ(le16(bytes, at + 6), 20);
    // Bit 11 marks the name as UTF-8. Bit 3 is clear, so sizes and checksum have to stand in the
    // local header itself rather than after the data.
    EXPECT_EQ(le16(bytes, at + 8), 0x0800);
    const uint16_t nameLength = le16(bytes, at + 28);
    const std::string name = bytes.substr(at + 46, nameLength);
    // Method, packed size, unpacked size, and the Unix mode from the upper half of the external
    // attributes.
    entries[name] = {le16(bytes, at + 10), le32(bytes, at + 20), le32(bytes, at + 24),
                     le32(bytes, at + 38) >> 16};
    // The local header agrees with the central one.
    const size_t local = le32(bytes, at + 42);
    EXPECT_EQ(le32(bytes, local), 0x04034B50u);
    EXPECT_EQ(le16(bytes, local + 4), 20);
    // The CRC-32 sits at 14 in the local header and at 16 in the central one, which has an
    // additional version field before it.
    EXPECT_EQ(le32(bytes, local + 14), le32(bytes, at + 16)) << name;
    EXPECT_EQ(le32(bytes, local + 18), std::get<1>(entries[name])) << name;
    // A central header has 46 fixed bytes, then the name and the extra field.
    at += 46 + nameLength + le16(bytes, at + 30);
  }
  std::vector<std::string> names;
  for (const auto& [name, facts] : entries)
    names.push_back(name);
  // The map sorts the names, so the list does not depend on the order of the directory scan.
  EXPECT_EQ(names, (std::vector<std::string>{"Trip/a_b (2).txt", "Trip/a_b.txt", "Trip/empty.txt",
                                             "Trip/setuid.sh", "Trip/small.txt", "Trip/sub/clip.mov",
                                             "Trip/sub/log.txt", "Trip/two.txt"}));
  // Method 0 is stored and 8 is deflated. 100 bytes are stored and 200 are deflated, while the
  // .mov is stored despite its size, so its packed size equals its length.
  EXPECT_EQ(std::get<0>(entries["Trip/small.txt"]), 0);
  EXPECT_EQ(std::get<0>(entries["Trip/two.txt"]), 8);
  EXPECT_LT(std::get<1>(entries["Trip/two.txt"]), 200u);
  EXPECT_EQ(std::get<0>(entries["Trip/sub/clip.mov"]), 0);
  EXPECT_EQ(std::get<1>(entries["Trip/sub/clip.mov"]), 2'500'000u);
  EXPECT_EQ(std::get<0>(entries["Trip/sub/log.txt"]), 8);
  EXPECT_EQ(std::get<2>(entries["Trip/sub/log.txt"]), text.size());
  // The file was given mode 04755. The setuid bit must be gone, while the regular file type and
  // 0755 remain.
  EXPECT_EQ(std::get<3>(entries["Trip/setuid.sh"]), 0100755u);
  // Compares the file type alone, since the permissions of this file depend on the umask.
  EXPECT_EQ(std::get<3>(entries["Trip/empty.txt"]) & 0170000u, 0100000u);
}

// One small file listed under 70,000 folders: as many entries as 70,000 files would make, without making
// and removing them (minutes of disk work on a loaded machine).
TEST(ZipWriter, ManyEntriesGetZip64EndRecordsWhileEachEntryStaysClassic) {
  testing::TempDir dir;
  auto file = dir.path() / "x.txt";
  writeText(file, "x");
  std::vector<ZipSource> sources;
  for (int i = 0; i < 70'000; ++i)
    sources.push_back({file.string(), "f" + std::to_string(i)});
  auto zip = dir.path() / "many.zip";
  auto result = writeZip("Many", {}, sources, zip.string());
  EXPECT_EQ(result.entries, 70'000);
  const std::string bytes = readAll(zip);
  const size_t end = bytes.size() - 22;
  // The count field has 16 bits and ends at 65,535. For 70,000 entries it holds 0xFFFF, which
  // sends readers to the Zip64 end record, as does the filled offset below.
  EXPECT_EQ(le16(bytes, end + 8), 0xFFFF);
  EXPECT_EQ(le32(bytes, end + 16), 0xFFFFFFFFu);
  // The Zip64 locator takes the 20 bytes before the end record, and the 56-byte Zip64 end record
  // comes before that.
  EXPECT_EQ(le32(bytes, end - 20), 0x07064B50u);
  const size_t zip64End = end - 20 - 56;
  EXPECT_EQ(le32(bytes, zip64End), 0x06064B50u);
  // The count is a 64-bit field there. Its low half is enough for this number.
  EXPECT_EQ(le32(bytes, zip64End + 24), 70'000u);
  // Read from the first local header: version 20, so the entry itself does without Zip64.
  EXPECT_EQ(le16(bytes, 4), 20);
  expectReadable(zip, false);
}

// Large sparse files: one above 4 GiB, and one sized as Zip64 (above 3 GiB) that stays under 4 GiB, whose
// central header must then carry its sizes in the Zip64 extra as its local header does. Each is a MiB
// past its bound: every byte is read, packed and read back four times.
TEST(ZipWriter, LargeFilesAreWrittenAsZip64Entries) {
  testing::TempDir dir;
  auto root = dir.path() / "Big";
  fs::create_directories(root);
  for (auto [name, size] : {std::pair{"five.bin", (int64_t(4) << 30) + (1 << 20)},
                            std::pair{"three.bin", (int64_t(3) << 30) + (1 << 20)}}) {
    std::FILE* file = std::fopen((root / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Extends the file without writing data. The hole reads as zeros and takes hardly any disk
    // space.
    ASSERT_EQ(::ftruncate(::fileno(file), size), 0);
    std::fclose(file);
  }
  auto zip = dir.path() / "big.zip";
  auto result = writeZip("Big", {}, sourcesOf(root), zip.string());
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.entries, 2);
  const FileEnds bytes(zip);
  // Whichever file the scan lists first, its local header must look like this: version 45, sizes
  // set to 0xFFFFFFFF, and an extra field of 20 bytes, which is a 4-byte header and two 64-bit
  // sizes.
  EXPECT_EQ(le16(bytes, 4), 45);
  EXPECT_EQ(le16(bytes, 28), 20);
  EXPECT_EQ(le32(bytes, 22), 0xFFFFFFFFu);
  // Both central headers carry the sizes in their Zip64 extra, as their local headers do.
  size_t at = le32(bytes, bytes.size() - 22 - 20 - 56 + 48);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(le32(bytes, at), 0x02014B50u);
    EXPECT_EQ(le16(bytes, at + 6), 45);
    EXPECT_EQ(le32(bytes, at + 24), 0xFFFFFFFFu);
    EXPECT_EQ(le16(bytes, at + 30), 20);
    at += 46 + le16(bytes, at + 28) + le16(bytes, at + 30);
  }
  expectReadable(zip);
}

TEST(ZipWriter, AnArchiveThatCannotBeMadeIsAnError) {
  // Being unable to create the archive is thrown instead of returned in the result. ZipJob catches
  // the exception and turns it into a result with the error number.
  EXPECT_THROW(writeZip("X", {}, {}, "/nonexistent-zip-folder/zip.part"), std::system_error);
}

}  // namespace
}  // namespace ombrel::folder_import
