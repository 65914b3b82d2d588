/*
 * Finds the library file that a chat photo is a copy of. loadChatLibraryIndex streams the stored
 * prints into a compact index through add, and finish then sorts the row numbers by hash band.
 * matchChatPhotos prints each chat photo, by default with chatPrint, and hands the print to
 * nearest, which gathers rows sharing a band, applies the near test and ranks what is left. Rows
 * are stored as fixed-size records pointing into shared blocks of text and grey bytes, so rows_,
 * grays_ and texts_ must be filled together and in the same order.
 */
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

// One day in milliseconds. A file dated 20 hours after the message (72,000,000 ms) still counts as
// taken before it; one dated 30 hours after does not.
constexpr int64_t kBeforeSlackMs = 86'400'000;
// Stands for the distance of an undated file and is far beyond that of real dates, so such a file
// loses on time.
constexpr int64_t kNoTimeDistance = int64_t(1) << 62;

// What the ranking needs of one row that passed the near test, with the row's number to get back
// to its id.
struct Candidate {
  uint32_t input;
  bool before;
  int64_t pixels;
  double grayMean;
  int64_t distance;
};

}  // namespace

// The limits come from integer division: band 1 runs from 64/6 = 10 to 128/6 = 21, so it is 11
// bits wide with mask 0x7FF. The hash is made unsigned before the shift so that a set top bit does
// not fill the band with ones.
uint32_t chatBandValue(int64_t hash, int band) {
  const int start = 64 * band / kChatBands;
  const int end = 64 * (band + 1) / kChatBands;
  const uint64_t mask = (uint64_t(1) << (end - start)) - 1;
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) >> start) & mask);
}

namespace {

// Bits of Row::has. They keep a missing value apart from a capture time of 0 or an empty text.
constexpr uint8_t kHasCapture = 1, kHasSource = 2, kHasName = 4;
constexpr size_t kGray = 256;

int bandBits(int band) {
  return 64 * (band + 1) / kChatBands - 64 * band / kChatBands;
}

std::optional<std::string_view> optionalText(const sync::db::RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.text(column);
}

}  // namespace

ChatLibraryIndex::ChatLibraryIndex(const std::vector<duplicates::NearInput>& inputs) {
  for (const auto& input : inputs) {
    // Checked here because near inputs may come without a grid; add makes the same check for its
    // other callers.
    if (input.gray.size() < kGray) continue;
    add(Print{.id = input.id,
              .dhash = input.dhash,
              .gray = input.gray,
              .width = input.width,
              .height = input.height,
              .captureMs = input.captureMs,
              .captureSource = input.captureSource,
              .fileName = input.fileName});
  }
  finish();
}

// Copies everything the print points to, so its views need to live only for this call. Texts are
// appended as id, source, name, and nearFacts reads them back in that order. Row numbers are
// handed out by finish, so rows added later are not in the bands until it runs again.
void ChatLibraryIndex::add(const Print& print) {
  if (print.gray.size() < kGray) return;
  Row row{};
  row.dhash = print.dhash;
  row.width = print.width;
  row.height = print.height;
  row.captureMs = print.captureMs.value_or(0);
  row.textAt = texts_.size();
  row.idSize = static_cast<uint32_t>(print.id.size());
  texts_.append(print.id);
  if (print.captureMs) row.has |= kHasCapture;
  if (print.captureSource) {
    row.has |= kHasSource;
    row.sourceSize = static_cast<uint32_t>(print.captureSource->size());
    texts_.append(*print.captureSource);
  }
  if (print.fileName) {
    row.has |= kHasName;
    row.nameSize = static_cast<uint32_t>(print.fileName->size());
    texts_.append(*print.fileName);
  }
  grays_.insert(grays_.end(), print.gray.begin(), print.gray.begin() + kGray);
  rows_.push_back(row);
}

void ChatLibraryIndex::finish() {
  // Held for the whole review: without the reading's spare room.
  rows_.shrink_to_fit();
  grays_.shrink_to_fit();
  texts_.shrink_to_fit();
  const auto count = static_cast<uint32_t>(rows_.size());
  for (int j = 0; j < kChatBands; ++j) {
    auto& starts = starts_[j];
    // A counting sort. Each value is counted one slot to the right, so the running sum turns
    // counts into start positions. For rows with values 2, 0, 2 the first four slots become 0, 1,
    // 1, 3: value 0 owns position 0, value 1 nothing, value 2 positions 1 and 2. The extra last
    // slot gives the highest value an end.
    starts.assign((size_t(1) << bandBits(j)) + 1, 0);
    for (const auto& row : rows_)
      ++starts[chatBandValue(row.dhash, j) + 1];
    for (size_t v = 1; v < starts.size(); ++v)
      starts[v] += starts[v - 1];
    auto& members = members_[j];
    members.assign(count, 0);
    // A copy that moves forward as rows are placed, leaving starts intact for lookups. Rows are
    // placed in ascending number, which keeps equal values in input order.
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (uint32_t i = 0; i < count; ++i)
      members[next[chatBandValue(rows_[i].dhash, j)]++] = i;
  }
}

// The view points into texts_, so it must not outlive the index or a later add or finish.
std::string_view ChatLibraryIndex::idAt(size_t i) const {
  const Row& row = rows_[i];
  return std::string_view(texts_).substr(row.textAt, row.idSize);
}

// Rebuilds one row as the near test's input, copying its grid and texts. The id is left out;
// nearest gets it through idAt.
duplicates::NearInput ChatLibraryIndex::nearFacts(uint32_t i) const {
  const Row& row = rows_[i];
  duplicates::NearInput facts;
  facts.dhash = row.dhash;
  facts.gray.assign(grays_.begin() + static_cast<ptrdiff_t>(i * kGray),
                    grays_.begin() + static_cast<ptrdiff_t>((i + 1) * kGray));
  facts.width = row.width;
  facts.height = row.height;
  if (row.has & kHasCapture) facts.captureMs = row.captureMs;
  // A missing source has size 0, so the name's position comes out right with or without one.
  size_t at = row.textAt + row.idSize;
  if (row.has & kHasSource) facts.captureSource = texts_.substr(at, row.sourceSize);
  at += row.sourceSize;
  if (row.has & kHasName) facts.fileName = texts_.substr(at, row.nameSize);
  return facts;
}

std::optional<std::string> ChatLibraryIndex::nearest(const duplicates::NearInput& input,
                                                     int64_t sentMs) const {
  if (input.gray.size() < kGray || rows_.empty()) return std::nullopt;
  std::vector<Candidate> candidates;
  std::unordered_set<uint32_t> seen;
  // Six bands make this lookup complete for the distance allowed below: five differing bits can
  // touch at most five bands, so at least one band is still equal and leads to the row.
  for (int j = 0; j < kChatBands; ++j) {
    const uint32_t value = chatBandValue(input.dhash, j);
    const auto& starts = starts_[j];
    for (uint32_t at = starts[value]; at < starts[value + 1]; ++at) {
      const uint32_t i = members_[j][at];
      // A close row shares several bands and would otherwise be tested and listed once for each.
      // Refused rows are remembered too.
      if (!seen.insert(i).second) continue;
      // Most of a band's members are far apart in their other bits: the near test would refuse them
      // first, so they are refused before their facts are gathered.
      if (duplicates::hammingDistance64(rows_[i].dhash, input.dhash) > 5) continue;
      const auto library = nearFacts(i);
      if (!duplicates::nearInputDistance(library, input)) continue;
      const duplicates::GrayDiff diff(library.gray, input.gray);
      // The difference keeps its sign, so a file taken years earlier counts as before. An undated
      // file does not.
      const bool before = library.captureMs && *library.captureMs - sentMs <= kBeforeSlackMs;
      const int64_t distance = library.captureMs ? std::llabs(sentMs - *library.captureMs) : kNoTimeDistance;
      candidates.push_back(Candidate{i, before, library.pixels(), diff.meanDelta, distance});
    }
  }
  if (candidates.empty()) return std::nullopt;
  const auto best =
      std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Each rule decides only when the ones above it tie. If all four tie, min_element keeps
        // the candidate found first, so the order of bands and rows settles it.
        if (a.before != b.before) return a.before;
        if (a.pixels != b.pixels) return a.pixels > b.pixels;
        if (a.grayMean != b.grayMean) return a.grayMean < b.grayMean;
        return a.distance < b.distance;
      });
  return std::string(idAt(best->input));
}

ChatLibraryIndex loadChatLibraryIndex(sync::db::LibraryDb& db) {
  // The near-print rows, with only the columns the near test and the ordering read.
  static const std::string sql =
      "SELECT f.id, h.dhash, h.gray, f.width, f.height, f.capture_ms, f.capture_source, f.file_name "
      "FROM files f JOIN near_hashes h ON h.file_id = f.id AND h.version = ? "
      "WHERE length(h.gray) = 256 AND " +
      std::string(duplicates::kPrintableFilesWhere);
  return db.call([](sync::db::DbContext& context) {
    ChatLibraryIndex index;
    // The row's columns are read by position, so the callback's numbers must follow the order of
    // the SELECT.
    context.eachRow(sql, {sync::db::DbValue(int64_t{duplicates::kNearPrintVersion})},
                    [&](const sync::db::RowView& row) {
                      // A grid stored as text, or of another length, is no print.
                      const ByteView gray = row.blob(2);
                      if (gray.size() != kGray) return;
                      index.add(ChatLibraryIndex::Print{
                          .id = row.text(0),
                          .dhash = row.integer(1),
                          .gray = gray,
                          .width = row.integer(3),
                          .height = row.integer(4),
                          .captureMs = row.isNull(5) ? std::nullopt : std::optional<int64_t>(row.integer(5)),
                          .captureSource = optionalText(row, 6),
                          .fileName = optionalText(row, 7)});
                    });
    // Once, after the last row: the bands are built from the whole set.
    index.finish();
    return index;
  });
}

std::optional<duplicates::NearInput> chatPrint(const ChatMedia& media) {
  try {
    std::error_code error;
    const auto size = std::filesystem::file_size(media.path, error);
    // The size is checked before anything is read; a file of exactly the limit is accepted.
    if (error || size > static_cast<uintmax_t>(kChatPrintMaxBytes)) return std::nullopt;
    std::ifstream in(media.path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
      return std::nullopt;
    const auto thumb = library::decodeThumb(bytes, kChatPrintWidth);
    const auto print = duplicates::nearPrintOf(thumb.rgba, thumb.width, thumb.height);
    // A nearly even picture has a grid that resembles many others. A deviation of exactly 6 is
    // still accepted.
    if (duplicates::greyStdDev(print.gray) < 6) return std::nullopt;
    duplicates::NearInput input;
    input.id = media.path;
    input.dhash = print.dhash;
    input.gray.assign(print.gray.begin(), print.gray.end());
    input.width = thumb.width;
    input.height = thumb.height;
    input.sizeBytes = 0;
    // The message's time stands in for a capture time and is marked as an estimate.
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
  // Saves decoding the chat photos when there is nothing to compare them with.
  if (index.empty()) return found;
  for (const auto& item : media) {
    if (item.kind != ChatMediaKind::photo) continue;
    // Asked after the kind check, so videos do not count as a question. An empty function means
    // the search runs to the end.
    if (stop && stop()) break;
    const auto input = print(item);
    if (!input) continue;
    // When a path occurs twice, a later match replaces the earlier one, and a later miss leaves it
    // in place.
    if (auto id = index.nearest(*input, item.sentMs)) found[item.path] = *id;
  }
  return found;
}

}  // namespace ombrel::chats
