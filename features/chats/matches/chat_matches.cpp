#include "features/chats/matches/chat_matches.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "features/duplicates/match/near_inputs.h"
#include "features/duplicates/prints/near_print.h"
#include "features/library/thumbs/decode_thumb.h"

namespace ombrel::chats {

namespace {

constexpr int64_t kBeforeSlackMs = 86'400'000;
constexpr int64_t kNoTimeDistance = int64_t(1) << 62;

struct Candidate {
  uint32_t input;
  bool before;
  int64_t pixels;
  double grayMean;
  int64_t distance;
};

}  // namespace

uint32_t chatBandValue(int64_t hash, int band) {
  const int start = 64 * band / kChatBands;
  const int end = 64 * (band + 1) / kChatBands;
  const uint64_t mask = (uint64_t(1) << (end - start)) - 1;
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) >> start) & mask);
}

ChatLibraryIndex::ChatLibraryIndex(std::vector<duplicates::NearInput> inputs) : inputs_(std::move(inputs)) {
  // Held for the whole review: without the reading's spare room.
  inputs_.shrink_to_fit();
  for (auto& band : bands_)
    band.reserve(inputs_.size());
  for (uint32_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].gray.empty()) continue;
    for (int j = 0; j < kChatBands; ++j)
      bands_[j].emplace_back(chatBandValue(inputs_[i].dhash, j), i);
  }
  // Inputs of one band value stay in their own order.
  for (auto& band : bands_) {
    std::sort(band.begin(), band.end());
    band.shrink_to_fit();
  }
}

std::optional<std::string> ChatLibraryIndex::nearest(const duplicates::NearInput& input,
                                                     int64_t sentMs) const {
  std::vector<Candidate> candidates;
  std::unordered_set<uint32_t> seen;
  for (int j = 0; j < kChatBands; ++j) {
    const uint32_t value = chatBandValue(input.dhash, j);
    auto from = std::lower_bound(bands_[j].begin(), bands_[j].end(), std::pair<uint32_t, uint32_t>(value, 0));
    for (auto at = from; at != bands_[j].end() && at->first == value; ++at) {
      const uint32_t i = at->second;
      if (!seen.insert(i).second) continue;
      const auto& library = inputs_[i];
      if (library.gray.size() < 256 || input.gray.size() < 256) continue;
      if (!duplicates::nearInputDistance(library, input)) continue;
      const duplicates::GrayDiff diff(library.gray, input.gray);
      const bool before = library.captureMs && *library.captureMs - sentMs <= kBeforeSlackMs;
      const int64_t distance = library.captureMs ? std::llabs(sentMs - *library.captureMs) : kNoTimeDistance;
      candidates.push_back(Candidate{i, before, library.pixels(), diff.meanDelta, distance});
    }
  }
  if (candidates.empty()) return std::nullopt;
  const auto best =
      std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.before != b.before) return a.before;
        if (a.pixels != b.pixels) return a.pixels > b.pixels;
        if (a.grayMean != b.grayMean) return a.grayMean < b.grayMean;
        return a.distance < b.distance;
      });
  return inputs_[best->input].id;
}

ChatLibraryIndex loadChatLibraryIndex(sync::db::LibraryDb& db) {
  return ChatLibraryIndex(duplicates::loadNearInputs(db));
}

std::optional<duplicates::NearInput> chatPrint(const ChatMedia& media) {
  try {
    std::error_code error;
    const auto size = std::filesystem::file_size(media.path, error);
    if (error || size > static_cast<uintmax_t>(kChatPrintMaxBytes)) return std::nullopt;
    std::ifstream in(media.path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
      return std::nullopt;
    const auto thumb = library::decodeThumb(bytes, kChatPrintWidth);
    const auto print = duplicates::nearPrintOf(thumb.rgba, thumb.width, thumb.height);
    if (duplicates::greyStdDev(print.gray) < 6) return std::nullopt;
    duplicates::NearInput input;
    input.id = media.path;
    input.dhash = print.dhash;
    input.gray.assign(print.gray.begin(), print.gray.end());
    input.width = thumb.width;
    input.height = thumb.height;
    input.sizeBytes = 0;
    input.captureMs = media.sentMs;
    input.captureSource = "estimated";
    input.kind = "image";
    input.paired = false;
    return input;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::map<std::string, std::string> matchChatPhotos(const ChatLibraryIndex& index,
                                                   const std::vector<ChatMedia>& media,
                                                   const std::function<bool()>& stop,
                                                   const ChatPrinter& print) {
  std::map<std::string, std::string> found;
  if (index.inputs().empty()) return found;
  for (const auto& item : media) {
    if (item.kind != ChatMediaKind::photo) continue;
    if (stop && stop()) break;
    const auto input = print(item);
    if (!input) continue;
    if (auto id = index.nearest(*input, item.sentMs)) found[item.path] = *id;
  }
  return found;
}

}  // namespace ombrel::chats
