/*
 * Tests the chat photo matching from single hash bands up to whole picture files. The ranking
 * tests build NearInput values by hand, all from one hash and one grey pattern, and change just
 * the property under test. The later ones go through a test database and real JPEGs, using
 * IndexRig to store library prints and write chat photos. One test compares the packed index with
 * nearestByRecords, a plain search over complete records, so a change to the near rules or the
 * ranking has to be made in both places.
 */
#include "features/chats/matches/chat_matches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <tuple>

#include "core_media/src/image_ops.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/duplicates/prints/near_print.h"
#include "features/library/thumbs/decode_thumb.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::matches_test {

using duplicates::NearInput;
using sync::db::DbValue;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kSent = 1'700'000'000'000;

TEST(ChatBands, splitTheHashIntoSixRunsOfBits) {
  // Bits 0-9, 10-20, 21-31, 32-41, 42-52, 53-63.
  const int64_t all = -1;
  // The widths add up to 64, so no bit of the hash is left out. A full band must equal its mask,
  // for example 1023 for 10 bits.
  const uint32_t widths[] = {10, 11, 11, 10, 11, 11};
  for (int j = 0; j < kChatBands; ++j)
    EXPECT_EQ(chatBandValue(all, j), (1u << widths[j]) - 1) << j;
  // Bit 10 is the first bit after band 0, so it must show up as the lowest bit of band 1 and not
  // at all in band 0.
  EXPECT_EQ(chatBandValue(int64_t(1) << 10, 0), 0u);
  EXPECT_EQ(chatBandValue(int64_t(1) << 10, 1), 1u);
  // The sign bit. Band 5 starts at bit 53, so bit 63 lands at position 10, with no copies of the
  // sign around it.
  EXPECT_EQ(chatBandValue(int64_t(1) << 63, 5), 1u << 10);
  EXPECT_EQ(chatBandValue(int64_t(5) << 32, 3), 5u);
}

// Values stay between 20 and 219, which leaves room for the tests to add up to 36 to a cell
// without wrapping round.
Bytes pattern(int shift = 0) {
  Bytes gray(256);
  for (int i = 0; i < 256; ++i)
    gray[i] = static_cast<uint8_t>((i * 37 + shift) % 200 + 20);
  return gray;
}

// A chat photo's print with the same hash and grid as libraryInput's defaults, so the two are near
// unless a test changes one of them.
NearInput chatInput() {
  NearInput in;
  in.id = "/chat/a.jpg";
  in.dhash = 0x0123456789ABCDEF;
  in.gray = pattern();
  in.width = 320;
  in.height = 240;
  in.captureMs = kSent;
  in.captureSource = "estimated";
  in.kind = "image";
  return in;
}

// The height follows from the width, so 4000 gives 3000 and the shape stays 4:3 like the chat
// photo's 320 × 240. A test can then change the size without changing the shape.
NearInput libraryInput(const std::string& id, std::optional<int64_t> captureMs, int64_t width = 4000,
                       Bytes gray = pattern()) {
  NearInput in;
  in.id = id;
  in.dhash = 0x0123456789ABCDEF;
  in.gray = std::move(gray);
  in.width = width;
  in.height = width * 3 / 4;
  in.sizeBytes = 1000;
  in.captureMs = captureMs;
  in.captureSource = "exif";
  in.fileName = id + ".jpg";
  in.kind = "image";
  return in;
}

// One ranking problem: the library rows in index order and the id that should come out on top.
struct NearestCase {
  const char* name;
  std::vector<NearInput> library;
  std::optional<std::string> best;
};

TEST(ChatLibraryIndexNearest, ordersCandidatesByDateThenSizeThenGreyThenTime) {
  Bytes slightlyOff = pattern();
  // One cell goes from 20 to 32: enough to lose on grey, little enough to stay a near print.
  slightlyOff[0] = static_cast<uint8_t>(slightlyOff[0] + 12);
  // In the cases with two rows the expected winner is listed second, so an index that simply kept
  // its first candidate would fail them. The losing row is often better on a later rule, such as
  // the closer date of "off", which shows that the earlier rule decides.
  const NearestCase cases[] = {
      {"20 h after the message beats a larger one 30 h after",
       {libraryInput("late-big", kSent + 30 * kHour, 6000),
        libraryInput("late-ok", kSent + 20 * kHour, 4000)},
       "late-ok"},
      {"both before: the larger wins",
       {libraryInput("small", kSent - kHour, 3000), libraryInput("large", kSent - 50 * kHour, 4000)},
       "large"},
      {"same size: the closer grey wins",
       {libraryInput("off", kSent - kHour, 4000, slightlyOff),
        libraryInput("same", kSent - 50 * kHour, 4000)},
       "same"},
      {"same everything: the closer time wins",
       {libraryInput("far", kSent - 50 * kHour), libraryInput("close", kSent - kHour)},
       "close"},
      {"undated loses to a dated one taken before",
       {libraryInput("undated", std::nullopt, 8000), libraryInput("dated", kSent - kHour, 1000)},
       "dated"},
      {"undated can still match", {libraryInput("undated", std::nullopt)}, "undated"},
  };
  for (const auto& c : cases) {
    ChatLibraryIndex index(c.library);
    EXPECT_EQ(index.nearest(chatInput(), kSent), c.best) << c.name;
  }
}

TEST(ChatLibraryIndexNearest, findsOnlyThroughASharedBandAndANearPrint) {
  // Every band differs: never a candidate, however alike the grey prints are.
  auto flipped = libraryInput("flipped", kSent);
  // Turning over all 64 bits leaves no band equal.
  flipped.dhash = ~chatInput().dhash;
  // One bit off in each band: still more than four bits apart.
  auto spread = libraryInput("spread", kSent);
  for (int j = 0; j < kChatBands; ++j)
    spread.dhash ^= int64_t(1) << (64 * j / kChatBands);
  // Another shape entirely.
  auto tall = libraryInput("tall", kSent);
  // 4000 × 8000 is upright where the chat photo is 4:3, while hash and grid still agree, so the
  // shape alone must rule it out.
  tall.height = tall.width * 2;
  // Without a grey print it is not indexed.
  auto noGray = libraryInput("no-gray", kSent);
  noGray.gray.clear();
  ChatLibraryIndex index({flipped, spread, tall, noGray});
  EXPECT_EQ(index.nearest(chatInput(), kSent), std::nullopt);

  // Four bits off, all in one band: found through the other five.
  auto close = libraryInput("close", kSent);
  close.dhash ^= 0xF;
  // The match is row 1 here, so the test also notices an index that mixes up row numbers.
  ChatLibraryIndex found({flipped, close});
  EXPECT_EQ(found.nearest(chatInput(), kSent), "close");
}

TEST(ChatMatchPhotos, printsPhotosOnlyAndStopsWhenAsked) {
  ChatLibraryIndex index({libraryInput("lib", kSent)});
  std::vector<ChatMedia> media{{.path = "/a", .kind = ChatMediaKind::photo, .sentMs = kSent},
                               {.path = "/v", .kind = ChatMediaKind::video, .sentMs = kSent},
                               {.path = "/unprintable", .kind = ChatMediaKind::photo, .sentMs = kSent},
                               {.path = "/b", .kind = ChatMediaKind::photo, .sentMs = kSent}};
  std::vector<std::string> printed;
  // Notes each path it is asked for, which lets the tests see which items were printed and not
  // just which were matched.
  auto print = [&](const ChatMedia& m) -> std::optional<NearInput> {
    printed.push_back(m.path);
    if (m.path == "/unprintable") return std::nullopt;
    auto in = chatInput();
    in.id = m.path;
    return in;
  };
  EXPECT_EQ(matchChatPhotos(index, media, {}, print),
            (std::map<std::string, std::string>{{"/a", "lib"}, {"/b", "lib"}}));
  // The video is absent: it is passed over before the printer is called. The photo without a print
  // is asked for once and does not end the search.
  EXPECT_EQ(printed, (std::vector<std::string>{"/a", "/unprintable", "/b"}));

  printed.clear();
  int asked = 0;
  // The first question, for /a, is answered with false and the second with true. The video between
  // them asks nothing, so the search ends before /unprintable is printed, and the match for /a is
  // kept.
  EXPECT_EQ(matchChatPhotos(
                index, media, [&] { return ++asked > 1; }, print),
            (std::map<std::string, std::string>{{"/a", "lib"}}));
  EXPECT_EQ(printed, (std::vector<std::string>{"/a"}));
  EXPECT_TRUE(matchChatPhotos(ChatLibraryIndex(), media, {}, print).empty());
}

// A photo-like picture: soft shapes at several scales, so that a smaller copy prints alike.
media::RasterImage scene(int width, int height) {
  auto image = media::RasterImage::blank(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Coordinates run from 0 to 1 whatever the size, so the same shapes appear at any
      // resolution.
      const double u = double(x) / width, v = double(y) / height;
      auto* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      const double wave = std::sin(u * 9.0) * std::cos(v * 7.0) + 0.5 * std::sin((u + v) * 13.0);
      // The wave reaches about 1.5 either way, so 128 + 80 × 1.5 = 248 stays in range; the clamp
      // guards the conversion to a byte.
      p[0] = static_cast<uint8_t>(std::clamp(128 + 80 * wave, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(60 + 150 * u, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(200 - 150 * v, 0.0, 255.0));
    }
  return image;
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A test database for the library side and a temporary directory for the chat side. Both last as
// long as the rig, so paths from chatPhoto are valid while it exists.
struct IndexRig {
  sync::db::fixtures::TestIndex index;
  testing::TempDir dir;

  // A library photo with the print the duplicates scan stores for it.
  void libraryPhoto(const std::string& id, const media::RasterImage& image, int64_t captureMs) {
    // The print is made from a decoded JPEG of width 320, as chatPrint does for a chat photo, so
    // both sides go through the same steps.
    const auto thumb = library::decodeThumb(media::encodeJpeg(image, 95), 320);
    const auto print = duplicates::nearPrintOf(thumb.rgba, thumb.width, thumb.height);
    // The file row keeps the full picture's size, not the thumbnail's, since that is the size
    // candidates are ranked by.
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
        "capture_source, file_name) VALUES (?, 'h1', '{}', 'image', ?, ?, 5000000, ?, 'exif', ?)",
        {DbValue(id), DbValue(int64_t(image.width)), DbValue(int64_t(image.height)), DbValue(captureMs),
         DbValue(id + ".jpg")});
    // The stored version has to be the one loadChatLibraryIndex asks for, or its join finds no
    // print.
    index.exec("INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, ?, ?)",
               {DbValue(id), DbValue(print.dhash), DbValue(Bytes(print.gray.begin(), print.gray.end()))});
  }
  ChatMedia chatPhoto(const std::string& name, const Bytes& bytes) {
    writeBytes(dir / name, bytes);
    return ChatMedia{.path = (dir / name).string(), .kind = ChatMediaKind::photo, .sentMs = kSent};
  }
};

TEST(ChatLibraryMatching, aRecompressedSmallerCopyFindsItsLibraryPhotoAndAFlatOneNothing) {
  IndexRig rig;
  const auto original = scene(1600, 1200);
  rig.libraryPhoto("original", original, kSent - 48 * kHour);
  // The same shapes in an upright frame: a second library photo that must not be taken for the
  // original.
  rig.libraryPhoto("other", scene(1200, 1600), kSent - 48 * kHour);
  const auto index = loadChatLibraryIndex(*rig.index);
  ASSERT_EQ(index.size(), 2u);

  // Half the size and a much lower quality, so the match cannot rest on equal bytes or equal
  // dimensions.
  const auto copy = rig.chatPhoto("copy.jpg", media::encodeJpeg(media::areaResize(original, 800, 600), 60));
  // One even grey has almost no deviation, so chatPrint gives no print for it and the photo is
  // missing from the result.
  const auto flat = rig.chatPhoto(
      "flat.jpg", media::encodeJpeg(media::RasterImage{800, 600, 3, Bytes(size_t(800) * 600 * 3, 90)}, 80));
  // No printer is given, so the default reads and decodes the two files.
  const auto found = matchChatPhotos(index, {copy, flat}, {});
  EXPECT_EQ(found, (std::map<std::string, std::string>{{copy.path, "original"}}));
}

// The best match as a plain reading of every near-print row finds it: candidates in band order, each row
// once, the near test on the whole record, the first of the best.
std::optional<std::string> nearestByRecords(const std::vector<NearInput>& library, const NearInput& chat,
                                            int64_t sentMs) {
  // The counterpart of the index's candidate, kept separate so that the two searches share no
  // ranking code.
  struct Found {
    size_t at;
    bool before;
    int64_t pixels;
    double grey;
    int64_t distance;
  };
  std::vector<Found> found;
  std::set<size_t> seen;
  // Bands on the outside and rows on the inside, as in the index. The order matters because a full
  // tie goes to the candidate found first.
  for (int j = 0; j < kChatBands; ++j)
    for (size_t i = 0; i < library.size(); ++i) {
      const auto& lib = library[i];
      // The row is marked as seen only once a band agrees; marking it earlier would hide it from
      // the bands still to come.
      if (chatBandValue(lib.dhash, j) != chatBandValue(chat.dhash, j) || !seen.insert(i).second) continue;
      if (!duplicates::nearInputDistance(lib, chat)) continue;
      const bool before = lib.captureMs && *lib.captureMs - sentMs <= 86'400'000;
      found.push_back({i, before, lib.pixels(), duplicates::GrayDiff(lib.gray, chat.gray).meanDelta,
                       lib.captureMs ? std::llabs(sentMs - *lib.captureMs) : int64_t(1) << 62});
    }
  if (found.empty()) return std::nullopt;
  const auto best = std::min_element(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // A tuple compares in ascending order, so the two rules where more is better are turned round:
    // !before puts earlier files first, and -pixels the larger ones.
    return std::tuple(!a.before, -a.pixels, a.grey, a.distance) <
           std::tuple(!b.before, -b.pixels, b.grey, b.distance);
  });
  return library[best->at].id;
}

TEST(ChatLibraryIndexLoad, findsWhatEveryWholeNearPrintRecordWouldFind) {
  sync::db::fixtures::TestIndex index;
  const char* sources[] = {"exif", "estimated", "fileMtime", nullptr};
  const char* names[] = {"IMG_7.jpg", "IMG_7 (1).jpg", "other.png", nullptr};
  const int64_t widths[] = {4000, 3000, 0, 4032};
  // The remainders differ from field to field, so near and far hashes meet missing dates, sources,
  // names and sizes in many mixtures.
  for (int i = 0; i < 96; ++i) {
    // Hashes a few bits apart, now in one band, now spread over several.
    int64_t dhash = 0x0123456789ABCDEF;
    // Row 3 flips the neighbouring bits 33, 34 and 35, all in band 3. Row 4 flips 44, 57, 6 and
    // 19, each in a different band. Rows divisible by 7 keep the base hash.
    for (int bit = 0; bit < i % 7; ++bit)
      dhash ^= int64_t(1) << ((i * 11 + bit * (i % 3 == 0 ? 1 : 13)) % 64);
    Bytes gray = pattern();
    // Up to four cells are raised by as much as 27. The pattern's highest value is 219, so 246 is
    // the most a cell can reach.
    for (int c = 0; c < i % 5; ++c)
      gray[(c * 53 + i) % 256] = static_cast<uint8_t>(gray[(c * 53 + i) % 256] + 9 * (i % 4));
    const std::string id = "f" + std::to_string(i);
    const auto* source = sources[i % 4];
    const auto* name = names[(i / 4) % 4];
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
        "capture_source, file_name) VALUES (?, 'h1', '{}', 'image', ?, ?, ?, ?, ?, ?)",
        {DbValue(id), DbValue(widths[i % 4]), DbValue(widths[i % 4] * 3 / 4), DbValue(int64_t(1000 + i)),
         i % 6 == 5 ? DbValue() : DbValue(kSent + (i % 9 - 4) * 7 * kHour),
         source ? DbValue(std::string(source)) : DbValue(), name ? DbValue(std::string(name)) : DbValue()});
    // A few rows whose grid is no print: too short, or text.
    const DbValue stored = i % 17 == 3   ? DbValue(Bytes(255, 40))
                           : i % 17 == 8 ? DbValue(std::string(256, 'a'))
                                         : DbValue(gray);
    // Remainders 3 and 8 of 17 each occur six times in 96 rows, so twelve rows carry a grid that
    // must not be loaded.
    index.exec("INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, ?, ?)",
               {DbValue(id), DbValue(dhash), stored});
  }
  const auto records = duplicates::loadNearInputs(*index);
  const auto loaded = loadChatLibraryIndex(*index);
  // The count shows that both loaders leave out equally many rows; the loop below shows that they
  // are the same ones in the same order, on which the tie-breaking depends.
  ASSERT_EQ(loaded.size(), records.size());
  ASSERT_LT(records.size(), 96u);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(loaded.idAt(i), records[i].id);

  // Chat prints, and the library's own records asked as prints: other sources and names on the chat side.
  std::vector<NearInput> asked;
  for (int i = 0; i < 24; ++i) {
    auto chat = chatInput();
    // Flips at most two neighbouring bits: for i = 7 it is 3 shifted by 35, so bits 35 and 36.
    // When i is divisible by 4 the hash is unchanged.
    chat.dhash ^= int64_t(i % 4) << (i * 5 % 60);
    chat.width = i % 3 == 0 ? 3000 : 320;
    chat.height = chat.width * 3 / 4;
    // Four of the 24 prints get the opposite hash, which puts them far from the base hash and
    // supplies questions without a match.
    if (i % 6 == 5) chat.dhash = ~chat.dhash;
    asked.push_back(chat);
  }
  asked.insert(asked.end(), records.begin(), records.end());
  int matched = 0;
  for (size_t q = 0; q < asked.size(); ++q) {
    // Message times move through 0, 11, 22, 33 and 44 hours, so the same library dates fall on
    // different sides of the one-day limit.
    const int64_t sent = kSent + static_cast<int64_t>(q % 5) * 11 * kHour;
    const auto expected = nearestByRecords(records, asked[q], sent);
    EXPECT_EQ(loaded.nearest(asked[q], sent), expected) << q;
    matched += expected.has_value();
  }
  // Enough of both kinds for the comparison to mean something.
  EXPECT_GT(matched, 20);
  // Some questions must have no match, or an index that finds something for everything could pass.
  EXPECT_LT(matched, static_cast<int>(asked.size()));
}

TEST(ChatPrint, isThePhotosPrintInTheLibrarysFormOrNone) {
  IndexRig rig;
  const auto photo = rig.chatPhoto("small.jpg", media::encodeJpeg(scene(200, 150), 90));
  // The source is 200 pixels wide, below the print width of 320, so the print should report the
  // photo's own size.
  const auto print = chatPrint(photo);
  ASSERT_TRUE(print.has_value());
  EXPECT_EQ(print->id, photo.path);
  EXPECT_EQ(print->width, 200);  // never enlarged
  EXPECT_EQ(print->height, 150);
  EXPECT_EQ(print->gray.size(), 256u);
  EXPECT_EQ(print->captureMs, kSent);
  EXPECT_EQ(print->captureSource, "estimated");
  EXPECT_EQ(print->kind, "image");
  EXPECT_EQ(print->sizeBytes, 0);
  EXPECT_FALSE(print->fileName.has_value());
  EXPECT_FALSE(print->tzOffsetMin.has_value());

  // Fully black, so its grid has no deviation at all. It decodes well and is refused for being
  // flat.
  const auto black = rig.chatPhoto(
      "black.jpg", media::encodeJpeg(media::RasterImage{64, 64, 3, Bytes(size_t(64) * 64 * 3, 0)}, 90));
  EXPECT_FALSE(chatPrint(black).has_value());
  EXPECT_FALSE(chatPrint(rig.chatPhoto("note.jpg", Bytes{'n', 'o'})).has_value());
  // The size of a missing file cannot be read, which ends the attempt before it is opened.
  EXPECT_FALSE(chatPrint(ChatMedia{.path = (rig.dir / "missing.jpg").string()}).has_value());

  // Exactly at the limit the file is read; a byte more and it is not.
  auto padded = media::encodeJpeg(scene(200, 150), 90);
  // Zeros after the end of the picture bring the file to the exact limit without changing the
  // image, so the size alone decides between the two checks.
  padded.resize(kChatPrintMaxBytes, 0);
  EXPECT_TRUE(chatPrint(rig.chatPhoto("limit.jpg", padded)).has_value());
  padded.push_back(0);
  EXPECT_FALSE(chatPrint(rig.chatPhoto("over.jpg", padded)).has_value());
}

}  // namespace ombrel::chats::matches_test
