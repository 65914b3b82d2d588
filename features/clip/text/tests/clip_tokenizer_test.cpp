/*
 * Runs the tokenizer against a real tokenizer.json and a file of recorded cases, then against
 * deliberately broken variants. The good-path tests share one tokenizer built on first use; the
 * error tests parse the fixture again, alter one thing and expect a particular message. The last
 * test builds a tiny character map by hand to exercise its bounds checks.
 */
#include "features/clip/text/clip_tokenizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core_base/src/base64.h"

namespace ombrel {
namespace {

std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(OMBREL_MODEL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The function-local static is built once, on the first call, so the vocabulary is loaded a single
// time and the returned reference stays valid for later tests.
const ClipTokenizer& tokenizer() {
  static const ClipTokenizer made = ClipTokenizer::fromJson(fixtureText("tokenizer.json"));
  return made;
}

// Turns the plain spacing of the recorded cases into the tokenizer's own form, where U+2581 stands
// for a space and also leads the text: "a b" becomes "▁a▁b". Empty text gets no leading mark.
std::string metaspaced(const std::string& spaced) {
  if (spaced.empty()) return "";
  std::string out = "\xE2\x96\x81";
  for (char c : spaced)
    out += c == ' ' ? std::string("\xE2\x96\x81") : std::string(1, c);
  return out;
}

TEST(ClipTokenizer, PiecesAndNormalisingAgreeWithSentencePiece) {
  nlohmann::json cases = nlohmann::json::parse(fixtureText("tokenizer_cases.json"));
  // Without this floor an empty case list would let the loop pass without checking anything.
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    std::string text = c["text"];
    EXPECT_EQ(tokenizer().charsmap().normalize(text), metaspaced(c["normalized"])) << text;
    EXPECT_EQ(tokenizer().encodePiece(text), c["ids"].get<std::vector<int64_t>>()) << text;
  }
}

TEST(ClipTokenizer, EncodesSixtyFourIdsEndedAndPaddedByOne) {
  std::array<int64_t, 64> ones;
  ones.fill(1);
  EXPECT_EQ(tokenizer().encode(""), ones);
  EXPECT_EQ(tokenizer().encode("   "), ones);

  std::string seventy;
  for (int i = 0; i < 70; ++i)
    seventy += "red ";
  // Seventy words exceed the 64 places. The last place is kept for the end id, so positions 0 to
  // 62 hold words and position 63 holds 1.
  auto cut = tokenizer().encode(seventy);
  std::vector<int64_t> words = tokenizer().tokenize("red");
  // The position count below relies on "red" being exactly one id.
  ASSERT_EQ(words.size(), 1u);
  for (size_t i = 0; i < 63; ++i)
    EXPECT_EQ(cut[i], words[0]) << i;
  EXPECT_EQ(cut[63], 1);

  // Lower-casing and dropping the exclamation mark make this the same single word, and the next
  // place already holds the end id.
  auto red = tokenizer().encode("Red!");
  EXPECT_EQ(red[0], words[0]);
  EXPECT_EQ(red[1], 1);
}

TEST(ClipTokenizer, CaptionsAreLowerCasedSpelledInBytesAndCutAtSpecialTokens) {
  const ClipTokenizer& t = tokenizer();
  EXPECT_EQ(t.tokenize("RED,  blue"), t.tokenize("red blue"));
  EXPECT_EQ(t.tokenize("red \t\n blue"), t.tokenize("red blue"));
  // An emoji the vocabulary lacks: its four UTF-8 bytes, each as byte + 3, between its neighbours.
  std::vector<int64_t> emoji = t.tokenize("red 🙂 blue");
  std::vector<int64_t> red = t.tokenize("red"), blue = t.tokenize("blue");
  ASSERT_GE(emoji.size(), 4u);
  EXPECT_EQ(emoji.front(), red[0]);
  EXPECT_EQ(emoji.back(), blue[0]);
  // The emoji is F0 9F 99 82 in UTF-8, so the ids run 243, 162, 156, 133. They are searched for as
  // a sequence because a separate space piece may stand beside them.
  std::vector<int64_t> bytes = {0xF0 + 3, 0x9F + 3, 0x99 + 3, 0x82 + 3};
  EXPECT_NE(std::search(emoji.begin(), emoji.end(), bytes.begin(), bytes.end()), emoji.end());
  // The literal end token becomes id 1 and never reaches the segmentation.
  std::vector<int64_t> ended = t.tokenize("red </s> blue");
  EXPECT_NE(std::find(ended.begin(), ended.end(), 1), ended.end());
  EXPECT_EQ(t.tokenize("</s>"), (std::vector<int64_t>{1}));
}

// The fixture's JSON with one change made to it.
std::string changed(const std::function<void(nlohmann::json&)>& change) {
  // Parsed afresh on each call, so one case's change cannot leak into the next.
  nlohmann::json root = nlohmann::json::parse(fixtureText("tokenizer.json"));
  change(root);
  return root.dump();
}

// Returns a reference into the caller's document, so an assignment through it edits that document.
// It is the same list entry that the "no charsmap" case erases.
nlohmann::json& precompiled(nlohmann::json& root) {
  return root["normalizer"]["normalizers"][1];
}

TEST(ClipTokenizer, FilesItCannotReadFailWithItsOwnError) {
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {changed([](auto& r) { r["model"]["type"] = "BPE"; }), "not a SigLIP unigram tokenizer"},
      {changed([](auto& r) { r["model"]["unk_id"] = 0; }), "not a SigLIP unigram tokenizer"},
      {changed([](auto& r) { r["normalizer"]["normalizers"].erase(1); }), "no charsmap"},
      {changed([](auto& r) { r.erase("normalizer"); }), "no charsmap"},
      {changed([](auto& r) { precompiled(r)["precompiled_charsmap"] = "***"; }),
       "the charsmap is not base64"},
      {changed([](auto& r) { precompiled(r)["precompiled_charsmap"] = 7; }), "the tokenizer is malformed"},
      {changed([](auto& r) {
         // Valid base64, so decoding succeeds and the length check is reached: the first four
         // bytes, read little-endian, announce a trie of 65535 bytes while only one follows.
         precompiled(r)["precompiled_charsmap"] = base64Encode(Bytes{0xFF, 0xFF, 0, 0, 1});
       }),
       "the charsmap's trie runs past its end"},
      {changed([](auto& r) { r["model"]["vocab"][300] = "piece"; }), "vocabulary entry 300"},
      {changed([](auto& r) { r["model"]["vocab"] = 3; }), "the vocabulary is not a list"},
      {"[1, 2]", "the tokenizer is not a JSON object"},
      {"{\"model\": ", "the tokenizer is not a JSON object"},
  };
  // The message is matched as a substring, so the error may carry more detail. An exception of
  // another type is not caught here and fails the test.
  for (const Case& c : cases) {
    try {
      ClipTokenizer::fromJson(c.json);
      ADD_FAILURE() << c.message;
    } catch (const ClipTokenizerFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(ClipTokenizer, TrieOffsetsOutOfRangeEndTheMatchInsteadOfReadingPastIt) {
  // Unit 0 points far past the units; unit 1 leads by byte 'a' to a leaf whose value is past the blob.
  auto unit = [](uint32_t u) {
    return Bytes{static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                 static_cast<uint8_t>(u >> 24)};
  };
  for (uint32_t first : {0xFFFFFC00u, 0u}) {
    // The map opens with its trie's length in bytes: 12, for the three four-byte units added next.
    Bytes map = unit(12);
    for (uint32_t u : {first, 0x100u | 'a', 0x7FFFFFFFu}) {
      Bytes b = unit(u);
      map.insert(map.end(), b.begin(), b.end());
    }
    // The replacement text after the trie is this one byte, far short of the offset in the last
    // unit.
    map.push_back('x');
    ClipCharsmap charsmap =
        ClipCharsmap::parse(std::string_view(reinterpret_cast<const char*>(map.data()), map.size()));
    // For either first unit the lookup finds nothing, and an unmatched character comes back as
    // itself with its own length consumed.
    auto match = charsmap.longestMatch("a\xC3\xA9", 0);
    EXPECT_EQ(match.consumed, 1u);
    EXPECT_EQ(match.replacement, "a");
    // With no match the step is a whole character, so é takes both of its bytes and the walk does
    // not stop in the middle of a sequence.
    EXPECT_EQ(charsmap.longestMatch("a\xC3\xA9", 1).consumed, 2u);
    EXPECT_EQ(charsmap.longestMatch("\xE2\x96", 0).consumed, 2u);  // a sequence cut at the end
  }
}

}  // namespace
}  // namespace ombrel
