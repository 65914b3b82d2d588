/*
 * Pins the stored JSON text of the three record kinds and checks that their readers give back
 * equal values, then covers malformed input for those readers and for the list of text pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/cleanup/engine/free_records.h"

namespace ombrel::cleanup {
namespace records_test {

// Whole strings are compared, so a changed key name, key order or version number fails here even
// when writer and reader still agree with each other.
TEST(FreeRecords, RecordsAreWrittenWithTheirKeysInOrderAndReadBack) {
  FreedFileRecord freed{"f1", std::nullopt, 12, 7, true};
  EXPECT_EQ(freedFileJson(freed), R"({"v":1,"file":"f1","trash":null,"bytes":12,"ms":7,"moving":true})");
  EXPECT_EQ(readFreedFile(freedFileJson(freed)), freed);
  freed.trash = "/home/u/.local/share/Trash/files/a.jpg";
  freed.moving = false;
  EXPECT_EQ(readFreedFile(freedFileJson(freed)), freed);
  VerifiedRecord verified{"\"e1\"", 40, "h", 9};
  EXPECT_EQ(verifiedJson(verified), R"({"v":1,"etag":"\"e1\"","size":40,"hash":"h","ms":9})");
  EXPECT_EQ(readVerified(verifiedJson(verified)), verified);
  FreedAssetRecord asset{"f2", 3, 4, "gone", false};
  EXPECT_EQ(freedAssetJson(asset), R"({"v":1,"file":"f2","bytes":3,"ms":4,"state":"gone"})");
  EXPECT_EQ(readFreedAsset(freedAssetJson(asset)), asset);
}

// A record reader answers a bad value with nullopt and does not throw. Types are strict: bytes
// given as the text "12" or as 1.5 is refused, not converted.
TEST(FreeRecords, ValuesThatAreNotJsonOrMistypedAreSkipped) {
  for (const char* text : {"", "not json", "[]", "3", R"({"v":1,"file":"f","trash":null,"bytes":"12"})",
                           R"({"v":1,"file":"f","trash":7,"bytes":12})", R"({"v":1,"trash":null,"bytes":12})",
                           R"({"v":1,"file":"f","trash":null,"bytes":12,"moving":"yes"})",
                           R"({"v":1,"file":"f","trash":null,"bytes":1.5})"})
    EXPECT_EQ(readFreedFile(text), std::nullopt) << text;
  for (const char* text :
       {"{}", R"({"etag":"e","size":1,"hash":3,"ms":1})", R"({"etag":1,"size":1,"hash":"h","ms":1})",
        R"({"etag":"e","size":"1","hash":"h","ms":1})"})
    EXPECT_EQ(readVerified(text), std::nullopt) << text;
  for (const char* text :
       {"{", R"({"file":"f","bytes":1,"state":2})", R"({"file":"f","bytes":1,"moving":1})"})
    EXPECT_EQ(readFreedAsset(text), std::nullopt) << text;
}

TEST(FreeRecords, PairsComeFromAListOfTextPairs) {
  EXPECT_TRUE(pairsFromJson("[]").empty());
  // The key a appears twice and its last value, 3, wins.
  EXPECT_EQ(pairsFromJson(R"([["a","1"],["b","2"],["a","3"]])"),
            (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
  // Unlike the record readers, this one throws on bad input; a pair must be exactly two texts.
  for (const char* text : {"", "{}", R"([["a"]])", R"([["a",1]])", R"([["a","b","c"]])", R"(["ab"])"})
    EXPECT_THROW(pairsFromJson(text), PairsFormatError) << text;
}

}  // namespace records_test
}  // namespace ombrel::cleanup
