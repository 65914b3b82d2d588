/*
 * Cuts a list of photos into bursts and chooses the frame each one shows. burstRunsOf goes through
 * the list from front to back and extends a run while merge marks, equal times or continuesBurst
 * tie the next frame to it. continuesBurst asks the cheap questions about time and names before it
 * compares prints. bestBurstFrame picks from a finished run, and burstGroupOf builds a clean-up
 * offer around that pick. Contrast and name facts are cached inside the frame on first use, so a
 * frame's print and name must be final before it is compared.
 */
#include "features/bursts/rules/burst_rule.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <type_traits>

#include "features/duplicates/prints/near_print.h"

namespace ombrel::bursts {
namespace {

// The least standard deviation of the grey grid. Nearly flat prints resemble each other whatever
// they show, so they must not join frames.
constexpr double kUsableStdDev = 6.0;
// 16 rows of 16 cells, one byte each; gridAt relies on this layout.
constexpr size_t kGridBytes = 256;

std::string lowerCased(const std::string& text) {
  // Plain ASCII names skip ICU. A byte with its high bit set belongs to a longer UTF-8 sequence
  // and needs the real case mapping.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
  return out;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits after the first "burst" followed by at least eight of them.
std::optional<std::string> longBurstId(const std::string& stem) {
  // Goes on to the next "burst" when too few digits follow: "burst1_burst12345678" gives
  // "12345678".
  for (size_t at = stem.find("burst"); at != std::string::npos; at = stem.find("burst", at + 1)) {
    size_t end = at + 5;
    while (end < stem.size() && isDigit(stem[end]))
      ++end;
    if (end - (at + 5) >= 8) return stem.substr(at + 5, end - (at + 5));
  }
  return std::nullopt;
}

// What comes before a final "_burst" or "-burst" with one to four digits.
std::optional<std::string> shortBurstId(const std::string& stem) {
  size_t digits = 0;
  while (digits < stem.size() && isDigit(stem[stem.size() - 1 - digits]))
    ++digits;
  if (digits < 1 || digits > 4) return std::nullopt;
  const size_t word = stem.size() - digits;
  // At least 7 characters must stand before the digits: "burst", a separator and one character for
  // the id. "img_burst01" has 9 and gives "img". The length test comes first because it keeps the
  // positions below from wrapping under 0.
  if (word < 7 || stem.compare(word - 5, 5, "burst") != 0) return std::nullopt;
  const char separator = stem[word - 6];
  if (separator != '_' && separator != '-') return std::nullopt;
  return stem.substr(0, word - 6);
}

// Drops digits, punctuation and letters beyond a to z, so "img_0012" and "img_0013" both give
// "img". Expects a lower-cased stem.
std::string letterStem(const std::string& stem) {
  std::string out;
  for (char c : stem)
    if (c >= 'a' && c <= 'z') out.push_back(c);
  return out;
}

std::string sameFormatExtension(const std::string& extension) {
  std::string lower = lowerCased(extension);
  return lower == "jpeg" || lower == "jpe" ? "jpg" : lower;
}

bool hasPrint(const BurstFrame& frame) {
  return frame.gray.size() == kGridBytes;
}

// Bilinear reading between the four cells around (x, y), with x as the column. Both coordinates
// must lie within 0 to 15.
double gridAt(ByteView grid, double x, double y) {
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0;
  const double fy = y - y0;
  auto g = [&](int c, int r) { return static_cast<double>(grid[size_t(16 * r + c)]); };
  // At a whole coordinate the next cell has no weight: never read past the grid's edge for it.
  const int x1 = fx > 0 ? x0 + 1 : x0;
  const int y1 = fy > 0 ? y0 + 1 : y0;
  const double top = g(x0, y0) + (g(x1, y0) - g(x0, y0)) * fx;
  const double bottom = g(x0, y1) + (g(x1, y1) - g(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

// Lets bestOf serve plain frames and optional slots alike. A slot must hold a frame, as the slots
// of a run do.
template <class Frame>
const BurstFrame& frameOf(const Frame& slot) {
  if constexpr (std::is_same_v<Frame, BurstFrame>)
    return slot;
  else
    return *slot;
}

// The order is marks, then a merged picture, then a clearly largest file, then the middle. An
// empty list also gives position 0, so callers must rule it out before they use the position.
template <class Frame>
std::pair<int, BurstPick> bestOf(std::span<const Frame> frames) {
  const int count = static_cast<int>(frames.size());
  int marked = -1;
  for (int i = 0; i < count; ++i) {
    const BurstFrame& f = frameOf(frames[size_t(i)]);
    if (!f.favorite && f.rating <= 0) continue;
    if (marked < 0) {
      marked = i;
      continue;
    }
    const BurstFrame& m = frameOf(frames[size_t(marked)]);
    // Compared in this order: a favourite beats any rating, and size only breaks a tie of both.
    // The strict comparison keeps the earlier of equal frames.
    if (std::tuple(f.favorite, f.rating, f.sizeBytes) > std::tuple(m.favorite, m.rating, m.sizeBytes))
      marked = i;
  }
  if (marked >= 0) return {marked, BurstPick::marked};
  for (int i = 0; i < count; ++i)
    if (frameOf(frames[size_t(i)]).merged) return {i, BurstPick::merged};
  int largest = -1;
  for (int i = 0; i < count; ++i)
    if (largest < 0 || frameOf(frames[size_t(i)]).sizeBytes > frameOf(frames[size_t(largest)]).sizeBytes)
      largest = i;
  if (largest >= 0) {
    int64_t second = -1;
    for (int i = 0; i < count; ++i)
      if (i != largest) second = std::max(second, frameOf(frames[size_t(i)]).sizeBytes);
    const auto top = static_cast<double>(frameOf(frames[size_t(largest)]).sizeBytes);
    // The largest file must lead the next by 3 %: beside 1020 bytes, 1051 passes the bound of
    // 1050.6 and 1040 does not. A lone frame, or others of unknown size 0, falls through to the
    // middle.
    if (second > 0 && top >= 1.03 * static_cast<double>(second)) return {largest, BurstPick::largestFile};
  }
  // Four frames give position 2, the later of the two in the centre.
  return {count / 2, BurstPick::middle};
}

}  // namespace

bool BurstFrame::usable() const {
  // The size is tested first, so the contrast is only worked out for a full grid.
  if (!usable_) usable_ = gray.size() == kGridBytes && duplicates::greyStdDev(gray) >= kUsableStdDev;
  return *usable_;
}

const BurstFrame::NameFacts& BurstFrame::nameFacts() const {
  if (!names_) names_ = burstNameFactsOf(fileName);
  return *names_;
}

bool isBurstCandidate(const TimelineEntry& entry) {
  return !entry.isVideo && !entry.pending && !entry.fileName;
}

namespace {

template <class Rows>
bool neighbourWithin3s(const Rows& entries, const DaySection& section, int position) {
  // Clamped to the list, so a section that claims more entries than the list holds cannot lead
  // past its end.
  const int end = std::min(section.start + section.count, static_cast<int>(entries.size()));
  if (position < section.start || position >= end) return false;
  const TimelineEntry& entry = entries[size_t(position)];
  if (!isBurstCandidate(entry)) return false;
  // Only the entries directly before and after are asked: a video in between hides a photo behind
  // it. The distance ignores the direction of time, and exactly 3000 ms still counts.
  auto near = [&](int other) {
    const TimelineEntry& next = entries[size_t(other)];
    return isBurstCandidate(next) && std::llabs(next.captureMs - entry.captureMs) <= kBurstGapMs;
  };
  if (position > section.start && near(position - 1)) return true;
  return position + 1 < end && near(position + 1);
}

}  // namespace

bool burstNeighbourWithin3s(const std::vector<TimelineEntry>& entries, const DaySection& section,
                            int position) {
  return neighbourWithin3s(entries, section, position);
}

bool burstNeighbourWithin3s(const EntryRows& entries, const DaySection& section, int position) {
  return neighbourWithin3s(entries, section, position);
}

bool sameSectionWithin3s(int64_t timeA, int sectionA, int64_t timeB, int sectionB) {
  return sectionA == sectionB && std::llabs(timeA - timeB) <= kBurstGapMs;
}

BurstFrame::NameFacts burstNameFactsOf(const std::optional<std::string>& fileName) {
  BurstFrame::NameFacts out;
  auto parts = duplicates::nameParts(fileName);
  if (!parts) return out;
  out.named = true;
  // Lowered before the searches below, which look for "burst" in small letters only.
  const std::string stem = lowerCased(parts->stem);
  out.burstId = longBurstId(stem);
  // The long form wins; the short one is tried only when it gave nothing.
  if (!out.burstId) out.burstId = shortBurstId(stem);
  out.extension = sameFormatExtension(parts->extension);
  out.letters = letterStem(stem);
  return out;
}

std::optional<std::string> burstIdOf(const std::optional<std::string>& fileName) {
  return burstNameFactsOf(fileName).burstId;
}

namespace {

bool sameNames(const BurstFrame::NameFacts& a, const BurstFrame::NameFacts& b) {
  // A missing name says nothing against a match, so it passes.
  return !a.named || !b.named || (a.extension == b.extension && a.letters == b.letters);
}

}  // namespace

bool sameBurstName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return sameNames(burstNameFactsOf(a), burstNameFactsOf(b));
}

// Tries 25 shifts, half a cell apart, and keeps the best. Each grid moves by half the shift in
// opposite directions, so the samples for cells 1 to 14 stay between 0.5 and 14.5, inside both
// grids. Both views must hold 256 bytes.
double shiftedGrayDiff(ByteView a, ByteView b) {
  static constexpr double kShifts[] = {-1, -0.5, 0, 0.5, 1};
  double best = INFINITY;
  for (double sy : kShifts)
    for (double sx : kShifts) {
      double va[196], vb[196];
      double sumA = 0, sumB = 0;
      int n = 0;
      for (int y = 1; y <= 14; ++y)
        for (int x = 1; x <= 14; ++x, ++n) {
          va[n] = gridAt(a, x + sx / 2, y + sy / 2);
          vb[n] = gridAt(b, x - sx / 2, y - sy / 2);
          sumA += va[n];
          sumB += vb[n];
        }
      // Takes out the difference in overall brightness: if `b` is the same picture but 20
      // brighter, the offset is -20 and the total is 0.
      const double offset = (sumA - sumB) / 196;
      double total = 0;
      for (int i = 0; i < 196; ++i)
        total += std::fabs(va[i] - vb[i] - offset);
      best = std::min(best, total / 196);
    }
  return best;
}

bool looksAlike(const BurstFrame& a, const BurstFrame& b, double meanBound, double shiftBound) {
  if (!hasPrint(a) || !hasPrint(b)) return false;
  // The plain comparison comes first and spares the search over 25 shifts when it already passes.
  if (duplicates::grayMeanDelta(a.gray, b.gray) <= meanBound) return true;
  return shiftedGrayDiff(a.gray, b.gray) <= shiftBound;
}

bool continuesBurst(const BurstFrame& first, const BurstFrame& previous, const BurstFrame& current) {
  if (!sameSectionWithin3s(previous.captureMs, previous.section, current.captureMs, current.section))
    return false;
  // A shared burst id joins the frames without a look at prints, names or aspect. Two frames
  // without an id do not count as sharing one.
  if (const auto& id = previous.nameFacts().burstId; id && id == current.nameFacts().burstId) return true;
  if (!previous.usable() || !current.usable() || !first.usable()) return false;
  // The aspect test after this is skipped when either frame has a side of 0. Otherwise 4000x3000
  // matches 2000x1500, as both products are 6,000,000.
  if (!sameNames(previous.nameFacts(), current.nameFacts())) return false;
  // Cross products: a different aspect, a quarter turn included, ends the run.
  if (previous.width * previous.height != 0 && current.width * current.height != 0 &&
      previous.width * current.height != previous.height * current.width)
    return false;
  if (!looksAlike(previous, current, 12, 10)) return false;
  // The second frame of a run: the looser bounds below could not fail after the stricter ones
  // passed on the same pair.
  if (&first == &previous) return true;
  // Keeps a run from drifting: small steps that each pass could otherwise end far from where it
  // began.
  return looksAlike(first, current, 18, 12);
}

std::vector<BurstRun> burstRunsOf(const BurstFrames& frames) {
  std::vector<BurstRun> runs;
  const size_t count = frames.size();
  size_t i = 0;
  while (i < count) {
    if (!frames[i]) {
      ++i;
      continue;
    }
    // `first` and `previous` point to unmerged frames only and are set together. Both stay null
    // while a run holds nothing but a merged picture.
    const BurstFrame* first = frames[i]->merged ? nullptr : &*frames[i];
    const BurstFrame* previous = first;
    size_t j = i + 1;
    for (; j < count && frames[j]; ++j) {
      const BurstFrame& current = *frames[j];
      // Compared with the slot directly before, merged or not; the loop guarantees that it holds a
      // frame.
      const bool sameTime = current.captureMs == frames[j - 1]->captureMs;
      bool joins;
      if (current.linked) {
        joins = true;
      } else if (first && previous) {
        if (current.merged) {
          const BurstFrame* next =
              j + 1 < count && frames[j + 1] && !frames[j + 1]->merged ? &*frames[j + 1] : nullptr;
          // A merged picture is not compared itself. The unmerged frame after it is, against the
          // last unmerged one before it, so the picture can bridge two halves of a burst.
          const bool s = next && (next->linked || next->captureMs == current.captureMs) &&
                         continuesBurst(*first, *previous, *next);
          // Equal time alone is not enough when the next frame is linked to this picture: if that
          // frame does not continue the run, the two start a run of their own.
          joins = s || (sameTime && !(next && next->linked));
        } else {
          joins = continuesBurst(*first, *previous, current);
        }
      } else {
        // No unmerged frame to compare with yet, so only an equal time ties this one to the merged
        // picture before it.
        joins = !current.merged && sameTime;
      }
      if (!joins) break;
      if (!current.merged) {
        previous = &current;
        if (!first) first = &current;
      }
    }
    if (j - i >= 2) {
      const auto slice = std::span<const std::optional<BurstFrame>>(frames).subspan(i, j - i);
      // The pick is a position within the slice; adding `i` turns it into one in the whole list.
      runs.push_back({int(i), int(j), int(i) + bestBurstFrame(slice).first});
    }
    // `j` is at least i + 1, so the walk moves on, and the frame that broke the run may start the
    // next.
    i = j;
  }
  return runs;
}

std::pair<int, BurstPick> bestBurstFrame(std::span<const BurstFrame> frames) {
  return bestOf(frames);
}

std::pair<int, BurstPick> bestBurstFrame(std::span<const std::optional<BurstFrame>> frames) {
  return bestOf(frames);
}

BurstGroup burstGroupOf(const std::vector<BurstFrame>& frames,
                        const std::function<duplicates::NearInput(const BurstFrame&)>& toInput) {
  BurstGroup out;
  out.group.set = duplicates::NearSet::burst;
  if (frames.empty()) return out;
  // Chosen before the loop, which needs it to fill `keep`.
  out.suggested = frames[size_t(bestBurstFrame(std::span(frames)).first)].id;
  for (const BurstFrame& f : frames) {
    if (f.id == out.suggested || f.favorite || f.rating > 0 || f.paired || f.merged) out.keep.push_back(f.id);
    if (f.favorite) out.favorites.push_back(f.id);
    if (f.rating > 0) out.ratings[f.id] = f.rating;
  }
  // Reversed here only; `keep` and `favorites` stay in grid order.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    out.group.files.push_back(toInput(*it));
  return out;
}

}  // namespace ombrel::bursts
