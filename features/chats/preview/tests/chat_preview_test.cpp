/*
 * Checks unpackChatExport and safeFileName against archives built in memory, then reads back a zip
 * packed by the app's own writer. The helpers make a Telegram result.json, entries that claim huge
 * sizes, and a call that turns a ChatExportProblem into its message. The unpacking tests go from
 * size checks that stop before any write, through naming, duplicates and damaged entries, to
 * folder exports and the pace of progress calls. Each test works in its own temporary folder.
 */
#include "features/chats/preview/chat_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/tests/zip_fixtures.h"
#include "features/folder_import/drops/zip_writer.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::preview_test {
namespace {

namespace fs = std::filesystem;
using zip_test::Piece;

// A Telegram result.json whose messages carry the given photo paths, one minute apart.
std::string resultJson(const std::vector<std::string>& photos, const std::string& extra = "") {
  // Photo i is dated 60 * i seconds after the first. `extra` is raw JSON for further messages and
  // gets a comma before it only when photos precede it, so the array stays valid either way.
  std::string messages;
  for (size_t i = 0; i < photos.size(); ++i) {
    if (i) messages += ",";
    messages += "{\"type\":\"message\",\"date_unixtime\":" + std::to_string(1622541600 + 60 * i) +
                ",\"photo\":\"" + photos[i] + "\"}";
  }
  if (!extra.empty()) messages += (photos.empty() ? "" : ",") + extra;
  return "{\"name\":\"Trip\",\"id\":1,\"messages\":[" + messages + "]}";
}

// An entry whose directory record claims `size` bytes through its Zip64 block.
Piece claimed(const std::string& name, uint64_t size) {
  // The extra block is a Zip64 record: id 1, a length of 8, then the 64-bit size. It counts
  // because the 32-bit size field holds 0xFFFFFFFF, which sends a reader to this block. The entry
  // stores a single byte, so gigabytes can be claimed without writing them.
  std::string extra;
  zip_test::put16(extra, 1);
  zip_test::put16(extra, 8);
  zip_test::put64(extra, size);
  return {.name = name, .data = "x", .size = 0xFFFFFFFF, .extra = extra};
}

// Gives "read" when nothing was thrown, so an export that passes by mistake shows up as a plain
// text mismatch.
std::string problemOf(const std::string& zip, std::optional<int64_t> free, const std::string& staging) {
  try {
    unpackChatExport(zip, staging, free, {});
  } catch (const ChatExportProblem& p) {
    return p.message();
  }
  return "read";
}

TEST(ChatPreview, SizesAreCheckedBeforeAnythingIsWritten) {
  testing::TempDir dir;
  const std::string staging = (dir / "inbox" / "s").string();
  // `pieces` is taken by value because result.json is added to it here.
  auto zipOf = [&](const std::string& name, std::vector<Piece> pieces,
                   const std::vector<std::string>& photos) {
    pieces.push_back({.name = "result.json", .data = resultJson(photos)});
    auto path = (dir / name).string();
    zip_test::writeBytes(path, zip_test::buildZip(pieces));
    return path;
  };
  // 5,000,000,000 is over kMaxChatFileBytes, 4,294,967,296.
  auto big = zipOf("big.zip", {claimed("v.jpg", 5'000'000'000)}, {"v.jpg"});
  EXPECT_EQ(
      problemOf(big, std::nullopt, staging),
      "A file in this export is larger than 4.3 GB. Ombrel does not unpack a file of that size from a chat.");
  // Each file of 4,000,000,000 bytes passes the limit for one file, but ten make 40,000,000,000,
  // over the 34,359,738,368 allowed for an export.
  std::vector<Piece> many;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    many.push_back(claimed("p" + std::to_string(i) + ".jpg", 4'000'000'000));
    names.push_back("p" + std::to_string(i) + ".jpg");
  }
  auto huge = zipOf("huge.zip", many, names);
  EXPECT_EQ(
      problemOf(huge, std::nullopt, staging),
      "The photos and videos in this export unpack to more than 34.4 GB, which is more than Ombrel reads "
      "from one export.");
  // 4 + 4 + 2 GB keeps within both fixed limits, so only the 8 GB of free space can stop this one.
  auto ten = zipOf(
      "ten.zip",
      {claimed("a.jpg", 4'000'000'000), claimed("b.jpg", 4'000'000'000), claimed("c.jpg", 2'000'000'000)},
      {"a.jpg", "b.jpg", "c.jpg"});
  EXPECT_EQ(
      problemOf(ten, 8'000'000'000, staging),
      "The photos and videos in this export unpack to 10.0 GB and this device has 8.0 GB free. Make room, "
      "then open it again.");
  // None of the three refusals may leave even the parent of the staging folder behind.
  EXPECT_FALSE(fs::exists(dir / "inbox"));
}

TEST(ChatPreview, UnpacksEachEntryOnceUnderSafeNames) {
  testing::TempDir dir;
  // 116 characters of 3 bytes each and ".jpg" make 352 bytes, well over the 255 a file name may
  // have.
  const std::string japanese = [] {
    std::string s;
    for (int i = 0; i < 116; ++i)
      s += "\xe5\x86\x99";  // 写
    return s + ".jpg";
  }();
  const std::string zip = (dir / "export.zip").string();
  // Six photo messages name four entries: .hidden.jpg and bad.jpg come twice. The stored checksum
  // of bad.jpg does not match its data, so that entry fails while it is unpacked.
  zip_test::writeBytes(
      zip, zip_test::buildZip({
               {.name = "result.json",
                .data = resultJson(
                    {".hidden.jpg", "a:b.jpg", ".hidden.jpg", "bad.jpg", japanese, "bad.jpg"},
                    "{\"type\":\"message\",\"date_unixtime\":1622541600,\"file\":\"s.webp\","
                    "\"media_type\":\"sticker\"},{\"type\":\"message\",\"date_unixtime\":1622541600,"
                    "\"from\":\"Sam\",\"text\":\"" +
                        std::string(1000, 'w') +
                        "\"},"
                        "{\"type\":\"message\",\"date_unixtime\":1622000000,\"text\":\"long before\"}")},
               {.name = ".hidden.jpg", .data = "hidden"},
               {.name = "a:b.jpg", .data = "colon", .method = 8},
               {.name = "bad.jpg", .data = "bad", .crc = 5},
               {.name = japanese, .data = "wide"},
               {.name = "s.webp", .data = "sticker"},
           }));
  const std::string staging = (dir / "inbox" / "s").string();
  std::vector<std::pair<int64_t, int64_t>> told;
  auto out = unpackChatExport(zip, staging, 1'000'000'000, [&](int64_t d, int64_t t) {
    told.push_back({d, t});
  });
  EXPECT_TRUE(out.unpacked);
  EXPECT_EQ(out.app, ChatApp::telegram);
  EXPECT_EQ(out.leftOut, (std::map<std::string, int>{{"telegram:1", 1}}));
  ASSERT_EQ(out.threads.size(), 1u);
  const auto& media = out.threads[0].media;
  // Six photo messages less the two that name bad.jpg.
  ASSERT_EQ(media.size(), 4u);
  // The number in front counts distinct entries in the order they are first named: .hidden.jpg 0,
  // a:b.jpg 1, bad.jpg 2, the Japanese name 3. The failed entry still uses up its number.
  EXPECT_EQ(fs::path(media[0].path).filename(), "0-hidden.jpg");
  EXPECT_EQ(fs::path(media[1].path).filename(), "1-a_b.jpg");
  EXPECT_EQ(media[2].path, media[0].path);
  // The index is the photo's place among the messages, not among the media kept: the Japanese
  // photo stays 4 although bad.jpg at 3 is gone.
  EXPECT_EQ(media[2].index, 2);
  // A 120-character Japanese name is cut at a character to the file system's 255 bytes, its extension kept.
  const std::string wideName = fs::path(media[3].path).filename().string();
  EXPECT_LE(wideName.size(), 255u);
  EXPECT_TRUE(wideName.starts_with("3-\xe5\x86\x99"));
  EXPECT_TRUE(wideName.ends_with("\xe5\x86\x99.jpg"));
  EXPECT_EQ(media[3].index, 4);
  std::ifstream wide(media[3].path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wide), {}), "wide");
  EXPECT_FALSE(fs::exists(fs::path(staging) / "2-bad.jpg"));
  // Sam's text has the time of the first photo. The other is 541,600 seconds earlier, about 150
  // hours, and so outside the 36 hours.
  ASSERT_EQ(out.threads[0].texts.size(), 1u);
  EXPECT_EQ(out.threads[0].texts[0].text, std::string(400, 'w') + "\u2026");
  // The total is the six photo messages, repeats and failures included, and a first call reports 0
  // before any is done.
  EXPECT_EQ(told.front(), std::make_pair(int64_t(0), int64_t(6)));
  EXPECT_EQ(told.back(), std::make_pair(int64_t(6), int64_t(6)));
}

// Zero free bytes are no obstacle here, since a folder export needs nothing written.
TEST(ChatPreview, AFolderExportIsUsedInPlace) {
  testing::TempDir dir;
  fs::create_directories(dir / "ChatExport" / "photos");
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // export is read.
  std::ofstream(dir / "ChatExport" / "result.json") << resultJson({"photos/a.jpg"});
  std::ofstream(dir / "ChatExport" / "photos" / "a.jpg") << "jpeg";
  auto out = unpackChatExport((dir / "ChatExport").string(), (dir / "inbox" / "s").string(), 0, {});
  EXPECT_FALSE(out.unpacked);
  ASSERT_EQ(out.threads[0].media.size(), 1u);
  EXPECT_EQ(out.threads[0].media[0].path, (dir / "ChatExport" / "photos" / "a.jpg").string());
  EXPECT_FALSE(fs::exists(dir / "inbox"));
}

// A thousand messages share one entry, so the steps follow messages rather than unpacked files. A
// step of 21 fits 47 times into 1000, and the end is told as well although 1000 is no multiple of
// 21.
TEST(ChatPreview, ProgressAboutFiftyTimes) {
  testing::TempDir dir;
  std::vector<std::string> photos(1000, "a.jpg");
  const std::string zip = (dir / "many.zip").string();
  zip_test::writeBytes(zip, zip_test::buildZip({{.name = "result.json", .data = resultJson(photos)},
                                                {.name = "a.jpg", .data = "a"}}));
  std::vector<int64_t> done;
  unpackChatExport(zip, (dir / "s").string(), std::nullopt, [&](int64_t d, int64_t) { done.push_back(d); });
  // An assertion that stops the test, because the next lines index into `done`.
  ASSERT_GE(done.size(), 3u);
  EXPECT_EQ(done[1], 21);
  EXPECT_EQ(done[2], 42);
  EXPECT_EQ(done.back(), 1000);
}

TEST(SafeFileName, KeepsTheEndWithinTheByteLimit) {
  // Leading dots go, and a name with nothing left becomes "file". Separators and control
  // characters turn into "_", as does the three-byte mark that reverses text direction, which
  // would make "gpj.exe" look like another type. The last case has 204 bytes and is still cut: a
  // name is also held to 120 characters, here 116 and the extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"...x.jpg", "x.jpg"},
      {"", "file"},
      {"..", "file"},
      {"a\\b/c\x01.jpg", "a_b_c_.jpg"},
      {"evil\xe2\x80\xaegpj.exe", "evil_gpj.exe"},
      {std::string(200, 'n') + ".jpg", std::string(116, 'n') + ".jpg"},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(safeFileName(name), safe) << name;
  std::string wide;
  for (int i = 0; i < 120; ++i)
    wide += "\xe5\x86\x99";
  // 255 less 4 reserved leaves 251, and ".jpg" takes 4 of them. Of the 247 left, 82 characters of
  // 3 bytes use 246, which gives 250.
  EXPECT_EQ(safeFileName(wide + ".jpg", 4).size(), 250u);  // whole characters within 251 bytes
  EXPECT_TRUE(safeFileName(wide + ".jpg", 4).ends_with(".jpg"));
}

}  // namespace
}  // namespace ombrel::chats::preview_test

namespace ombrel::chats::writer_test {
namespace {

namespace fs = std::filesystem;

// A zip the app itself packs reads back path for path and byte for byte.
TEST(ZipFromOurWriter, ReadsBackEveryEntry) {
  testing::TempDir dir;
  const fs::path root = dir / "Trip";
  std::map<std::string, std::string> files = {{"_chat.txt", "01.06.21, 10:00 - Sam: hi\n"},
                                              {"IMG-20210601-WA0001.jpg", std::string(300'000, 'j')},
                                              {"sub/clip.mp4", std::string(2'000'000, 'v')}};
  std::vector<folder_import::ZipSource> sources;
  for (const auto& [name, bytes] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << bytes;
    // A file at the top has an empty parent path and is passed with the folder "."; "sub/clip.mp4"
    // is passed with "sub". Both read back under "Trip/" with their relative path.
    const auto folder = fs::path(name).parent_path().string();
    sources.push_back({(root / name).string(), folder.empty() ? "." : folder});
  }
  const std::string zip = (dir / "Trip.zip").string();
  auto result = folder_import::writeZip("Trip", {}, sources, zip);
  ASSERT_FALSE(result.error);
  auto archive = ZipArchive::open(zip);
  // Equal counts mean that the writer added no entries of its own, such as one for a folder.
  ASSERT_EQ(archive->paths().size(), files.size());
  for (const auto& [name, bytes] : files) {
    std::string read;
    // An entry may arrive in several chunks, so they are appended.
    archive->openRead("Trip/" + name, [&](ByteView chunk) {
      read.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      return true;
    });
    EXPECT_EQ(read, bytes) << name;
  }
}

}  // namespace
}  // namespace ombrel::chats::writer_test
