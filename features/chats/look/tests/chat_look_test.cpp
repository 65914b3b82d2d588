/*
 * Checks the picture sorting, the mapping from face labels to people, and the reading of picture
 * files. The sorting tests use tiny hand-made vectors in place of real embeddings, so that each
 * dot product is a number chosen by the test. The file tests write generated JPEGs into a
 * temporary directory and read them back through readLookPixels, covering both the scaling and the
 * ways a file can be refused.
 */
#include "features/chats/look/chat_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core_media/src/jpeg_encoder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::look_test {

// Three floats whose sum, taken in order in double, is the double nearest `value`: margins such as
// 0.015 have no exact float, but the sort must see exactly the margin.
std::vector<float> summingTo(double value) {
  // Each float takes up what the ones before it could not hold, so the rounding error left after c
  // is far below that of a single float.
  const float a = static_cast<float>(value);
  const float b = static_cast<float>(value - double(a));
  const float c = static_cast<float>(value - double(a) - double(b));
  return {a, b, c};
}

// An image vector [1, 1, 1] against text vectors that sum up to their score.
ChatSortVectors promptsScoring(double photo, double screenshot, double meme, double document) {
  // Each side gets a single prompt, so its best match is simply that prompt's score.
  ChatSortVectors prompts;
  prompts.photo = {summingTo(photo)};
  prompts.sorts = {{ChatPhotoSort::screenshot, {summingTo(screenshot)}},
                   {ChatPhotoSort::meme, {summingTo(meme)}},
                   {ChatPhotoSort::document, {summingTo(document)}}};
  return prompts;
}

// One row of the table: the score of each sort while the photo prompts score 0, and the sort
// expected from them.
struct SortCase {
  const char* name;
  double screenshot, meme, document;
  ChatPhotoSort sort;
};

TEST(ChatLookSort, takesTheSortThatBeatsPhotosByTheLargestMultipleOfItsMargin) {
  const std::vector<float> image{1, 1, 1};
  // With photos at 0 a score is also the lead over them. At 0.03 a screenshot leads by twice its
  // margin of 0.015, while a document at 0.07 leads by about 1.17 times 0.06, so the larger lead
  // loses.
  const SortCase cases[] = {
      {"screenshot by exactly its margin", 0.015, 0, 0, ChatPhotoSort::screenshot},
      {"screenshot just short of its margin", 0.0149, 0, 0, ChatPhotoSort::photo},
      {"screenshot and meme both at ratio 2: the later wins", 0.03, 0.06, 0, ChatPhotoSort::meme},
      {"document by 0.07 loses to a screenshot at ratio 2", 0.03, 0, 0.07, ChatPhotoSort::screenshot},
      {"nothing beats the photos", -0.5, -0.5, -0.5, ChatPhotoSort::photo},
      {"document alone by its margin", 0, 0, 0.06, ChatPhotoSort::document},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sortFor(promptsScoring(0, c.screenshot, c.meme, c.document), image), c.sort) << c.name;
  }
}

TEST(ChatLookSort, measuresAgainstTheBestPromptOfEachSide) {
  ChatSortVectors prompts;
  // These values are meant to be told apart by the maximum: the best photo prompt is 0.5 and the
  // best screenshot prompt 0.5625, a lead of 0.0625 against a margin of 0.015. Taking the first
  // prompt of each side would give a lead of only 0.1. Both maxima are exact in float, which lets
  // the next check ask for 0.5 itself.
  prompts.photo = {{0.1f}, {0.5f}, {0.25f}};
  prompts.sorts = {{ChatPhotoSort::screenshot, {{0.2f}, {0.5625f}}}};
  EXPECT_DOUBLE_EQ(bestMatch(std::vector<float>{1}, prompts.photo), 0.5);
  EXPECT_EQ(sortFor(prompts, std::vector<float>{1}), ChatPhotoSort::screenshot);
  EXPECT_EQ(bestMatch(std::vector<float>{1}, {}), -2);
}

TEST(ChatLookSort, promptsAndTextsAreTheSystemsOwn) {
  EXPECT_EQ(chatSortPrompts(ChatPhotoSort::screenshot).size(), 7u);
  EXPECT_EQ(chatSortPrompts(ChatPhotoSort::meme).size(), 9u);
  EXPECT_EQ(chatSortPrompts(ChatPhotoSort::document).size(), 8u);
  EXPECT_EQ(chatSortPrompts(ChatPhotoSort::photo).size(), 27u);
  EXPECT_EQ(chatSortPrompts(ChatPhotoSort::photo).back(), "a photo of a garden");
  EXPECT_EQ(chatPhotoSortText(ChatPhotoSort::document), "ChatPhotoSort.document");
}

TEST(ChatLookPeople, namesEachKnownPersonOnceInFaceOrder) {
  const std::vector<std::optional<std::string>> ids{"p:anna", std::nullopt, "p:ben"};
  // Two faces of Ben, a new group (4), a person without an id (2), a face without a group, then Anna.
  EXPECT_EQ(lookPeople({3, 4, 3, 2, std::nullopt, 1}, ids), (std::vector<std::string>{"p:ben", "p:anna"}));
  EXPECT_TRUE(lookPeople({}, ids).empty());
  // Labels count from 1, so zero and negative ones must be turned away before they are used as a
  // position in ids.
  EXPECT_TRUE(lookPeople({0, -1}, ids).empty());
}

// A picture with enough going on to decode like a photo.
Bytes gradientJpeg(int width, int height) {
  auto image = media::RasterImage::blank(width, height, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      // The divisor is kept at 1 or more, so a picture one pixel wide does not divide by zero.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<uint8_t>((x + y) % 256);
    }
  return media::encodeJpeg(image, 90);
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are on file
  // before a test reads them.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A JPEG whose frame header claims `width` × `height`: far more pixels than any decoder may allocate.
Bytes claimingSize(Bytes jpeg, int width, int height) {
  // Looks for the baseline frame marker FF C0. Two length bytes and one precision byte follow it,
  // then the height and the width, each two bytes with the high one first; hence offsets 5 to 8
  // and the loop's bound.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

TEST(ChatLookPixels, decodesAtMostTheLookWidthAndNeverEnlarges) {
  testing::TempDir dir;
  // 2000 × 1000 is scaled by 0.8 to 1600 × 800; the small picture is under the width limit and
  // keeps its size.
  writeBytes(dir / "wide.jpg", gradientJpeg(2000, 1000));
  writeBytes(dir / "small.jpg", gradientJpeg(200, 100));
  auto wide = readLookPixels((dir / "wide.jpg").string());
  EXPECT_EQ(wide.width, 1600);
  EXPECT_EQ(wide.height, 800);
  EXPECT_EQ(wide.rgba.size(), size_t(1600) * 800 * 4);
  auto small = readLookPixels((dir / "small.jpg").string());
  EXPECT_EQ(small.width, 200);
  EXPECT_EQ(small.height, 100);
}

TEST(ChatLookPixels, refusesWhatIsNoPictureOrTooLargeOrABomb) {
  testing::TempDir dir;
  writeBytes(dir / "note.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
  // At four bytes a pixel, 65000 × 65000 would need about 16.9 GB.
  writeBytes(dir / "bomb.jpg", claimingSize(gradientJpeg(64, 64), 65000, 65000));
  {
    // Sparse: its size is all that is looked at.
    std::ofstream big(dir / "big.jpg", std::ios::binary);
  }
  std::filesystem::resize_file(dir / "big.jpg", kLookMaxFileBytes + 1);
  EXPECT_THROW(readLookPixels((dir / "note.jpg").string()), std::exception);
  EXPECT_THROW(readLookPixels((dir / "bomb.jpg").string()), std::exception);
  // A missing file must give the reader's own error type; for the two above any standard exception
  // will do.
  EXPECT_THROW(readLookPixels((dir / "missing.jpg").string()), LookPixelsError);
  try {
    readLookPixels((dir / "big.jpg").string());
    FAIL() << "a file over the limit was read";
  } catch (const LookPixelsError& error) {
    EXPECT_STREQ(error.what(), "too large");
  }
}

}  // namespace ombrel::chats::look_test
