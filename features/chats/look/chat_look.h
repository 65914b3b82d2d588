#pragma once

// What a chat picture looks like: an ordinary photo, a screenshot, a meme or a document, and which of the
// library's known people are on it. The kernels here are plain and safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::chats {

enum class ChatPhotoSort { photo, screenshot, meme, document };

// "ChatPhotoSort.meme".
std::string chatPhotoSortText(ChatPhotoSort sort);

struct ChatPhotoLook {
  ChatPhotoSort sort = ChatPhotoSort::photo;
  // Person ids of known people, each once, in the order their faces were found.
  std::vector<std::string> people;
  bool operator==(const ChatPhotoLook&) const = default;
};

// The sorts that are not photos, in the order they are weighed.
inline constexpr ChatPhotoSort kChatNotPhotoSorts[] = {ChatPhotoSort::screenshot, ChatPhotoSort::meme,
                                                       ChatPhotoSort::document};

// The prompt texts of a sort, photo included, in the order they are embedded.
const std::vector<std::string>& chatSortPrompts(ChatPhotoSort sort);
// How far a sort's best prompt must beat the best photo prompt.
double chatSortMargin(ChatPhotoSort sort);

// The text side of sorting, embedded once per looker.
struct ChatSortVectors {
  // Screenshot, meme, document, each with its prompts' vectors.
  std::vector<std::pair<ChatPhotoSort, std::vector<std::vector<float>>>> sorts;
  std::vector<std::vector<float>> photo;
};

// The largest dot product of `image` with any of `texts`; -2 for none.
double bestMatch(std::span<const float> image, const std::vector<std::vector<float>>& texts);
// The sort whose best prompt beats the photo prompts by the largest multiple of its margin, at least 1;
// the later sort wins a tie.
ChatPhotoSort sortFor(const ChatSortVectors& prompts, std::span<const float> image);

// The known people behind the face worker's group labels: labels 1..N stand for `ids`, larger ones for new
// groups; a person without an id adds nobody.
std::vector<std::string> lookPeople(const std::vector<std::optional<int64_t>>& labels,
                                    const std::vector<std::optional<std::string>>& ids);

// Pictures whose files are larger are not read.
inline constexpr int64_t kLookMaxFileBytes = 41'943'040;
inline constexpr int kLookWidth = 1600;

class LookPixelsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LookPixels {
  Bytes rgba;
  int width = 0;
  int height = 0;
};

// The RGBA pixels of a picture file at most `width` wide, never enlarged. Throws LookPixelsError "too large"
// above `maxBytes`, or the decoder's failure. Blocking.
LookPixels readLookPixels(const std::string& path, int width = kLookWidth,
                          int64_t maxBytes = kLookMaxFileBytes);
// A video's frame, from the large thumbnail's bytes at its own size.
LookPixels frameLookPixels(ByteView jpeg);

}  // namespace ombrel::chats
