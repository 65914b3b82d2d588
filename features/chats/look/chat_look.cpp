/*
 * Sorts chat pictures by comparing an image vector with vectors of text prompts, and supplies the
 * pixels for looking at them. Photo is the baseline: another sort is taken only when its best
 * prompt beats the best photo prompt by that sort's margin. The pixel readers both go through
 * decodeThumb and differ in where the bytes come from and in the checks made first.
 */
#include "features/chats/look/chat_look.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "features/library/thumbs/decode_thumb.h"

namespace ombrel::chats {

std::string chatPhotoSortText(ChatPhotoSort sort) {
  switch (sort) {
    case ChatPhotoSort::photo:
      return "ChatPhotoSort.photo";
    case ChatPhotoSort::screenshot:
      return "ChatPhotoSort.screenshot";
    case ChatPhotoSort::meme:
      return "ChatPhotoSort.meme";
    case ChatPhotoSort::document:
      return "ChatPhotoSort.document";
  }
  // Reached only by a value outside the four sorts, which gives an empty string.
  return {};
}

// The lists are built once, on first use, and live until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& chatSortPrompts(ChatPhotoSort sort) {
  static const std::vector<std::string> screenshot{
      "a screenshot of a phone screen",   "a screenshot of a chat conversation", "a screenshot of a website",
      "a screenshot of an app",           "a screenshot of a social media post", "a screenshot of a map",
      "a screenshot of a computer screen"};
  static const std::vector<std::string> meme{"a meme",
                                             "an internet meme with a caption",
                                             "a funny meme with text",
                                             "a cartoon",
                                             "a comic strip",
                                             "a reaction image",
                                             "a poster with text",
                                             "a flyer",
                                             "a text graphic"};
  static const std::vector<std::string> document{
      "a photo of a document", "a photo of a receipt", "a photo of a letter",    "a scanned document",
      "a photo of a ticket",   "a photo of a form",    "a page of printed text", "a photo of a bill"};
  static const std::vector<std::string> photo{"a photo of people",        "a selfie",
                                              "a group photo of friends", "a photo of a person",
                                              "a photo of a child",       "a photo of a baby",
                                              "a photo of a landscape",   "a photo of the sea",
                                              "a photo of mountains",     "a photo of a city street",
                                              "a photo of a building",    "a photo of food",
                                              "a photo of a meal",        "a photo of a dog",
                                              "a photo of a cat",         "a photo of an animal",
                                              "a photo of a room",        "a photo of a party",
                                              "a photo of a concert",     "a photo of a car",
                                              "a photo of flowers",       "a photo of a sunset",
                                              "a photo of a beach",       "a photo taken outdoors",
                                              "a photo taken indoors",    "a photo of a drink",
                                              "a photo of a garden"};
  switch (sort) {
    case ChatPhotoSort::screenshot:
      return screenshot;
    case ChatPhotoSort::meme:
      return meme;
    case ChatPhotoSort::document:
      return document;
    case ChatPhotoSort::photo:
      break;
  }
  return photo;
}

// The lead a sort needs over the photo score. A larger margin makes it harder to take: a document
// needs four times the lead of a screenshot.
double chatSortMargin(ChatPhotoSort sort) {
  switch (sort) {
    case ChatPhotoSort::screenshot:
      return 0.015;
    case ChatPhotoSort::meme:
      return 0.03;
    case ChatPhotoSort::document:
      return 0.06;
    case ChatPhotoSort::photo:
      break;
  }
  return 1.0;
}

double bestMatch(std::span<const float> image, const std::vector<std::vector<float>>& texts) {
  // Below any dot product of unit vectors, which is at least -1, so the first text replaces it.
  // With no texts the result stays -2.
  double best = -2;
  for (const auto& text : texts) {
    // Vectors of one model have one length; a shorter image only counts over what it has.
    const size_t n = std::min(text.size(), image.size());
    double dot = 0;
    for (size_t i = 0; i < n; ++i)
      dot += double(image[i]) * double(text[i]);
    best = std::max(best, dot);
  }
  return best;
}

ChatPhotoSort sortFor(const ChatSortVectors& prompts, std::span<const float> image) {
  // The photo prompts have to be filled: an empty list would score -2 and make every margin easy
  // to clear.
  const double base = bestMatch(image, prompts.photo);
  ChatPhotoSort taken = ChatPhotoSort::photo;
  double bestRatio = 1.0;
  for (const auto& [sort, vectors] : prompts.sorts) {
    // Dividing by the margin puts the sorts on one scale. With a photo score of 0.20, a screenshot
    // at 0.22 gives 0.02 / 0.015 = 1.33, a meme at 0.26 gives 0.06 / 0.03 = 2 and a document at
    // 0.25 gives 0.05 / 0.06 = 0.83, so meme is taken.
    const double ratio = (bestMatch(image, vectors) - base) / chatSortMargin(sort);
    // The ratio starts at 1, so a lead of just the margin is enough, and on a tie the later sort
    // in the list wins.
    if (ratio >= bestRatio) {
      taken = sort;
      bestRatio = ratio;
    }
  }
  return taken;
}

std::vector<std::string> lookPeople(const std::vector<std::optional<int64_t>>& labels,
                                    const std::vector<std::optional<std::string>>& ids) {
  std::vector<std::string> people;
  for (const auto& label : labels) {
    // Labels count from 1, so label 1 is ids[0]; empty, zero, negative and too large labels are
    // skipped. Labels 2, 0, 1, 2 with ids a and b give b, a: first-seen order, without repeats.
    if (!label || *label < 1 || *label > static_cast<int64_t>(ids.size())) continue;
    const auto& id = ids[static_cast<size_t>(*label - 1)];
    if (id && std::find(people.begin(), people.end(), *id) == people.end()) people.push_back(*id);
  }
  return people;
}

LookPixels readLookPixels(const std::string& path, int width, int64_t maxBytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw LookPixelsError("unreadable");
  // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
  // exactly maxBytes passes.
  if (size > static_cast<uintmax_t>(maxBytes)) throw LookPixelsError("too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LookPixelsError("unreadable");
  Bytes bytes;
  bytes.resize(static_cast<size_t>(size));
  // A file that shrank after its size was taken makes the read fall short and throws. An empty
  // file skips the read and goes to the decoder as no bytes.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw LookPixelsError("unreadable");
  auto thumb = library::decodeThumb(bytes, width);
  return LookPixels{std::move(thumb.rgba), thumb.width, thumb.height};
}

LookPixels frameLookPixels(ByteView jpeg) {
  // No width is passed, so decodeThumb's default applies, and the size of the frame is not limited
  // here.
  auto thumb = library::decodeThumb(jpeg);
  return LookPixels{std::move(thumb.rgba), thumb.width, thumb.height};
}

}  // namespace ombrel::chats
