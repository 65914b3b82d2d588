/*
 * Fills rows of a test index, turns them into FileDetails and checks where each value comes from:
 * the metadata JSON, the columns of the row, the edit or the quarter turns. Most tests add a file,
 * read it back by id and hand the collection ids in, so the membership table matters only where a
 * test leaves them out. A small edit codec keeps the shown size plain arithmetic. The last test
 * needs no index: it wraps random keys in two layers and checks which message each broken layer
 * gives.
 */
#include "core_sync/src/db/file_details.h"

#include <gtest/gtest.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_keys.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

// Stands in for the photo editor: an edit is an object with a "crop" of two fractions, version 1 or none.
class FakeEdits : public media::PhotoEditCodec {
 public:
  // An edit of version 2 is refused even when it has a crop. An object without a crop, such as
  // {"v":1}, is refused too but does not count as newer, so the two reasons for having no edit
  // stay apart.
  std::optional<media::PhotoEdit> fromJson(const Json& value) const override {
    if (!value.is_object() || isNewerVersion(value) || !value.contains("crop")) return std::nullopt;
    return media::PhotoEdit(value);
  }
  // Only a number above 1 makes an edit newer; a missing v or a v of text does not. The number is
  // read as a double, so 1.5 would count as newer too.
  bool isNewerVersion(const Json& value) const override {
    return value.is_object() && value.contains("v") && value["v"].is_number() && value["v"].get<double>() > 1;
  }
  // Width and height are scaled apart and not rounded: 4001 by 3000 with [0.5, 0.25] gives 2000.5
  // by 750, and rounding is left to the code under test. The crop is read without a check, so the
  // edit must be one that fromJson accepted and the crop must hold two numbers.
  media::PixelSizeF outputSize(const media::PhotoEdit& edit, media::PixelSizeF stored) const override {
    const Json& crop = edit.stored()["crop"];
    return {stored.width * crop[0].get<double>(), stored.height * crop[1].get<double>()};
  }
};

// An unknown id reaches detailsOf as an empty optional. An empty vector of collections is an
// answer of its own, no collections, and differs from nullopt, which says that none were given.
std::optional<FileDetails> detailsOfId(TestIndex& index, const std::string& id,
                                       std::optional<std::vector<std::string>> collections = std::nullopt) {
  return detailsOf(*index, fileById(*index, id), collections, FakeEdits());
}

TEST(FileDetails, NoDetailsWithoutReadableMetadata) {
  TestIndex index;
  // The second text of each pair is SQL pasted into an assignment, hence the inner single quotes.
  // One text does not parse, the array and the quoted string parse but are no objects, and NULL is
  // no metadata at all.
  const char* cases[][2] = {
      {"array", "'[1, 2]'"}, {"notjson", "'{oops'"}, {"text", "'\"a\"'"}, {"none", "NULL"}};
  for (const auto& [id, meta] : cases) {
    // Hidden, so that the filter index, which reads the metadata as JSON, does not refuse the text.
    addFile(index, id, std::string("hidden = 1, meta_json = ") + meta);
    EXPECT_FALSE(detailsOfId(index, id).has_value()) << id;
  }
  // Without a row there are no details either, whether the empty row is passed in or an id finds
  // nothing.
  EXPECT_FALSE(detailsOf(*index, std::nullopt, std::nullopt, FakeEdits()).has_value());
  EXPECT_FALSE(detailsById(*index, "missing", FakeEdits()).has_value());
}

TEST(FileDetails, EmptyMetadataIsBuiltFromTheColumns) {
  TestIndex index;
  // The capture time is cleared by hand because the fixture sets one: a file added without naming
  // it reads back as 1000.
  addFile(index, "bare", "capture_ms = NULL, kind = NULL");
  auto bare = detailsOfId(index, "bare", std::vector<std::string>{});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->fileName, "");
  EXPECT_EQ(bare->mime, "application/octet-stream");
  EXPECT_EQ(bare->sizeBytes, 0);
  EXPECT_EQ(bare->captureMs, 0);
  EXPECT_EQ(bare->width, 0);
  // Size, capture time and width fall back to 0, but an unknown duration stays absent, so it can
  // be told from a length of zero.
  EXPECT_FALSE(bare->durationMs.has_value());
  EXPECT_FALSE(bare->captureSource.has_value());
  EXPECT_TRUE(bare->metaWritable);
  EXPECT_FALSE(bare->pending);
  EXPECT_FALSE(bare->edit.has_value());

  // The metadata stays as empty as before, so each value checked below can only come from its
  // column.
  addFile(index, "cols",
          "file_name = 'a.mov', mime = 'video/quicktime', size_bytes = 12, width = 640, height = 480, "
          "duration_ms = 3000, capture_ms = 77, tz_offset_min = -300");
  auto cols = detailsOfId(index, "cols", std::vector<std::string>{});
  EXPECT_EQ(cols->fileName, "a.mov");
  EXPECT_EQ(cols->mime, "video/quicktime");
  EXPECT_EQ(cols->sizeBytes, 12);
  EXPECT_EQ(cols->storedWidth, 640);
  EXPECT_EQ(cols->height, 480);
  EXPECT_EQ(cols->durationMs, 3000);
  EXPECT_EQ(cols->captureMs, 77);
  EXPECT_EQ(cols->tzOffsetMin, -300);
}

TEST(FileDetails, MetadataWinsOverTheColumns) {
  TestIndex index;
  // Name, type, size, dimensions and capture time differ between columns and JSON, so a value
  // taken from the wrong place shows. The JSON also holds wrong types: a text as duration, a
  // number as lens and a number among the tags.
  addFile(index, "f",
          "file_name = 'col.jpg', mime = 'image/png', size_bytes = 1, width = 1, height = 1, capture_ms = 5, "
          "meta_json = '{\"fileName\":\"beach.jpg\",\"mime\":\"image/jpeg\",\"sizeBytes\":2048,"
          "\"width\":4000,\"height\":3000.7,\"durationMs\":\"long\",\"captureMs\":1700000000000,"
          "\"tzOffsetMin\":60,\"lat\":48.85,\"lon\":2.35,\"alt\":35,\"cameraMake\":\"Acme\","
          "\"cameraModel\":\"X1\",\"lensModel\":7,\"fNumber\":1.8,\"exposureSeconds\":0.004,\"iso\":200,"
          "\"focalMm\":26,\"caption\":\"Quai\",\"rating\":4,\"tags\":[\"sea\",3,\"sun\"],"
          "\"captureSource\":\"exif\",\"v\":1}'");
  auto details = detailsOfId(index, "f", std::vector<std::string>{"b", "a"});
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->fileName, "beach.jpg");
  EXPECT_EQ(details->mime, "image/jpeg");
  EXPECT_EQ(details->sizeBytes, 2048);
  EXPECT_EQ(details->storedWidth, 4000);
  EXPECT_EQ(details->storedHeight, 3001);  // rounded, as the metadata record reads it
  // A value of the wrong type reads as absent and does not spoil the rest of the record. The row
  // sets no duration column, so this does not tell whether a column would step in.
  EXPECT_FALSE(details->durationMs.has_value());
  EXPECT_EQ(details->captureMs, 1700000000000);
  EXPECT_EQ(details->tzOffsetMin, 60);
  EXPECT_EQ(details->lat, 48.85);
  EXPECT_EQ(details->alt, 35.0);
  EXPECT_EQ(details->cameraMake, "Acme");
  EXPECT_FALSE(details->lensModel.has_value());
  EXPECT_EQ(details->fNumber, 1.8);
  EXPECT_EQ(details->iso, 200);
  EXPECT_EQ(details->focalMm, 26.0);
  EXPECT_EQ(details->caption, "Quai");
  EXPECT_EQ(details->rating, 4);
  // The number between the two texts is dropped, and the others keep their order.
  EXPECT_EQ(details->tags, (std::vector<std::string>{"sea", "sun"}));
  EXPECT_EQ(details->captureSource, CaptureSource::exif);
  EXPECT_TRUE(details->metaWritable);
  // The ids come back in the order given, b before a, although no membership row backs them.
  EXPECT_EQ(details->collectionIds, (std::vector<std::string>{"b", "a"}));
}

// Two separate readings of one record. The capture source must match exactly, so "EXIF" in
// capitals and the number 3 both give none. Metadata without v, or with a v of 0.5, may be
// written; a v of 2, of the text "1" or of null may not.
TEST(FileDetails, CaptureSourceAndWritableVersion) {
  TestIndex index;
  struct Case {
    const char* meta;
    std::optional<CaptureSource> source;
    bool writable;
  };
  const Case cases[] = {
      {R"({"captureSource":"importTime"})", CaptureSource::importTime, true},
      {R"({"captureSource":"EXIF"})", std::nullopt, true},
      {R"({"captureSource":3,"v":0.5})", std::nullopt, true},
      {R"({"v":2})", std::nullopt, false},
      {R"({"v":"1"})", std::nullopt, false},
      {R"({"v":null})", std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "f" + std::to_string(n++);
    addFile(index, id);
    // The JSON is bound as a parameter, so it needs no SQL quoting, unlike text passed through
    // addFile.
    index.exec("UPDATE files SET meta_json = ? WHERE id = ?", {DbValue(std::string(c.meta)), DbValue(id)});
    auto details = detailsOfId(index, id, std::vector<std::string>{});
    EXPECT_EQ(details->captureSource, c.source) << c.meta;
    EXPECT_EQ(details->metaWritable, c.writable) << c.meta;
  }
}

// The crop applies to the stored size, and an odd number of quarter turns then swaps the sides.
// 4001 by 3000 cropped by 0.5 and 0.25 is 2000.5 by 750, rounded to 2001 by 750, and three turns
// show 750 by 2001. Turning first would give 1500 by 1000.
TEST(FileDetails, ShownSizeFollowsTheEditAndTheQuarterTurns) {
  TestIndex index;
  struct Case {
    const char* meta;
    int64_t turns;
    int64_t width;
    int64_t height;
    bool edited;
    bool newer;
  };
  // The last three edits leave the size as stored. One of version 2 is not applied but is flagged
  // as newer. With a width of 0 the edit is kept, yet the height stays 3000 and is not halved. One
  // without a crop is neither an edit nor newer.
  const Case cases[] = {
      {R"({"width":4000,"height":3000})", 1, 3000, 4000, false, false},
      {R"({"width":4000,"height":3000})", 2, 4000, 3000, false, false},
      {R"({"width":4001,"height":3000,"edit":{"crop":[0.5,0.25]}})", 0, 2001, 750, true, false},
      {R"({"width":4001,"height":3000,"edit":{"crop":[0.5,0.25]}})", 3, 750, 2001, true, false},
      {R"({"width":4000,"height":3000,"edit":{"crop":[0.5,0.5],"v":2}})", 0, 4000, 3000, false, true},
      {R"({"width":0,"height":3000,"edit":{"crop":[0.5,0.5]}})", 0, 0, 3000, true, false},
      {R"({"width":4000,"height":3000,"edit":{"v":1}})", 0, 4000, 3000, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "f" + std::to_string(n++);
    addFile(index, id, "quarter_turns = " + std::to_string(c.turns));
    index.exec("UPDATE files SET meta_json = ? WHERE id = ?", {DbValue(std::string(c.meta)), DbValue(id)});
    auto details = detailsOfId(index, id, std::vector<std::string>{});
    ASSERT_TRUE(details.has_value()) << c.meta;
    EXPECT_EQ(details->width, c.width) << c.meta;
    EXPECT_EQ(details->height, c.height) << c.meta;
    EXPECT_EQ(details->edit.has_value(), c.edited) << c.meta;
    EXPECT_EQ(details->editFromNewerVersion, c.newer) << c.meta;
    EXPECT_EQ(details->quarterTurns, c.turns);
  }
  // The stored size is kept as stored whatever is shown.
  auto turned = detailsOfId(index, "f0", std::vector<std::string>{});
  EXPECT_EQ(turned->storedWidth, 4000);
  EXPECT_EQ(turned->storedHeight, 3000);
}

TEST(FileDetails, CollectionsAreReadWhenNotGiven) {
  TestIndex index;
  addFile(index, "f");
  // Two rows must stay out of the result: b is marked as removed, and d belongs to another file.
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('f', 'a', 0), ('f', 'b', 1), "
      "('f', 'c', 0), ('g', 'd', 0)");
  auto details = detailsById(*index, "f", FakeEdits());
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->collectionIds, (std::vector<std::string>{"a", "c"}));
  // The empty list wins over the two live memberships in the table.
  EXPECT_EQ(detailsOfId(index, "f", std::vector<std::string>{})->collectionIds, std::vector<std::string>{});
}

// The keys form a chain: the master key wraps the collection key, and the collection key wraps the
// file key. fileKeyVia follows it through a collection row and a membership row.
TEST(FileKeys, UnwrapsThroughTheMembershipsCollection) {
  crypto::LibraryKeys keys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random());
  crypto::SodiumSyncCrypto sync(keys);
  crypto::GuardedKey collectionKey = crypto::GuardedKey::random();
  crypto::GuardedKey fileKey = crypto::GuardedKey::random();
  std::string collectionWrap = compactJson(crypto::wrapKey(collectionKey, keys.masterKey()).toJson());
  std::string fileWrap = compactJson(crypto::wrapKey(fileKey, collectionKey).toJson());
  // Well formed, but wrapped under a key that is not the collection's. It parses and then does not
  // open, which tells a wrong key from an unreadable wrap.
  std::string foreignWrap = compactJson(crypto::wrapKey(fileKey, crypto::GuardedKey::random()).toJson());

  auto membership = [](std::optional<std::string> wrapped) {
    return FileCollectionRow(FileCollectionRow::Fields{"f", "c", std::move(wrapped), "", false});
  };
  auto collection = [](std::string wrapped) {
    CollectionRow::Fields fields;
    fields.id = "c";
    fields.keyWrappedJson = std::move(wrapped);
    return CollectionRow(fields);
  };
  EXPECT_TRUE(fileKeyVia(sync, membership(fileWrap), collection(collectionWrap)).equals(fileKey));

  // Turns the exception into its message so that each check compares one text. Only CryptoFailure
  // is caught, so another exception fails the test, and an unwrap that succeeds gives a text that
  // no check expects.
  auto failure = [&](const FileCollectionRow& m, const CollectionRow& c) -> std::string {
    try {
      fileKeyVia(sync, m, c);
    } catch (const crypto::CryptoFailure& error) {
      return error.message();
    }
    return "no failure";
  };
  // A missing wrap and one that is no key object give the same message. An empty collection wrap
  // is blamed on the collection, and only a wrap that parses gets as far as the unwrap failure.
  EXPECT_EQ(failure(membership(std::nullopt), collection(collectionWrap)), "file key not available");
  EXPECT_EQ(failure(membership("[1]"), collection(collectionWrap)), "file key not available");
  EXPECT_EQ(failure(membership(fileWrap), collection("")), "collection key not available");
  EXPECT_EQ(failure(membership(foreignWrap), collection(collectionWrap)), "key unwrap failed");
}

}  // namespace
}  // namespace ombrel::sync::db
