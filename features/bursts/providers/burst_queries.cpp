/*
 * Library rows and decoded pixels are turned into what the burst screens show and rank. The
 * loaders split long id lists into slices, run one database call per slice and gather the rows by
 * file id. The pixel functions build on each other: a frame is halved to grey once, then the
 * spread of its Laplacian is measured over the whole picture and over each face box. Burst groups
 * are assembled from the timeline snapshot, the stored facts and the dismissed pairs, and the
 * ranking itself is left to the burst rule.
 */
#include "features/bursts/providers/burst_queries.h"

#include <algorithm>
#include <cmath>

#include "features/bursts/rules/burst_mark.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/timeline/bursts/burst_facts.h"

namespace ombrel::bursts {
namespace {

using sync::db::DbValue;

// Bounds the number of values bound to one statement: 1200 ids run as 500, 500 and 200.
constexpr size_t kShotSlice = 500;

// Placeholders for an IN list: 3 gives "?, ?, ?". The slicing below never asks for 0, so the list
// is not empty.
std::string marks(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += i == 0 ? "?" : ", ?";
  return out;
}

template <class Each>
void bySlices(const std::vector<std::string>& ids, Each each) {
  for (size_t at = 0; at < ids.size(); at += kShotSlice) {
    const size_t n = std::min(kShotSlice, ids.size() - at);
    std::vector<DbValue> args(ids.begin() + long(at), ids.begin() + long(at + n));
    each(n, std::move(args));
  }
}

}  // namespace

// SQL returns rows in no promised order, so they are collected by id first and then picked in the
// order of the ids. An id that is unknown, deleted or trashed has no row and is skipped; an id
// given twice comes out twice.
std::vector<BurstShot> loadBurstShots(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, BurstShot> found;
  bySlices(ids, [&](size_t n, std::vector<DbValue> args) {
    // The json_valid test comes first in each CASE because SQLite's JSON functions raise an error
    // on malformed text, which would fail the whole slice for one bad row. A rating stored as
    // text, such as "4", becomes NULL here.
    const std::string sql =
        "SELECT id, capture_ms, tz_offset_min, favorite, width, height, size_bytes, pair_id IS NOT NULL, "
        "CASE WHEN json_valid(meta_json) THEN CASE WHEN json_type(meta_json, '$.rating') IN ('integer', "
        "'real') "
        "THEN json_extract(meta_json, '$.rating') END END, "
        "CASE WHEN json_valid(meta_json) THEN CASE WHEN json_type(meta_json, '$.ext.burstMerge') = 'object' "
        "THEN json_extract(meta_json, '$.ext.burstMerge') END END "
        "FROM files WHERE deleted_hlc IS NULL AND trashed_ms IS NULL AND id IN (" +
        marks(n) + ")";
    db.call([&](sync::db::DbContext& context) {
      context.eachRow(sql, args, [&](const sync::db::RowView& row) {
        BurstShot shot;
        shot.id = std::string(row.text(0));
        shot.captureMs = row.integer(1);
        if (!row.isNull(2)) shot.tzOffsetMin = row.integer(2);
        shot.favorite = row.integer(3) != 0;
        shot.width = row.integer(4);
        shot.height = row.integer(5);
        shot.sizeBytes = row.integer(6);
        shot.paired = row.integer(7) != 0;
        // NULL counts as unrated, and a number outside the range is pulled in, so 7 becomes 5.
        shot.rating = row.isNull(8) ? 0 : int(std::clamp<int64_t>(row.integer(8), 0, 5));
        // Being a JSON object is not enough: the mark must also parse, so one without usable
        // frames leaves the shot unmerged.
        shot.merged = !row.isNull(9) && mergeMarkOf(row.text(9)).has_value();
        std::string id = shot.id;
        found.insert_or_assign(std::move(id), std::move(shot));
      });
    });
  });
  std::vector<BurstShot> out;
  for (const auto& id : ids)
    if (auto it = found.find(id); it != found.end()) out.push_back(it->second);
  return out;
}

// A file in scanned without an entry in boxes was scanned and had no faces; a file missing from
// both has no scan of version 1. Callers need both parts to tell these cases apart.
BurstFaces loadBurstFaces(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  BurstFaces out;
  bySlices(ids, [&](size_t n, std::vector<DbValue> args) {
    // The version is bound first because its placeholder stands before the IN list in both
    // statements, which share these arguments.
    args.insert(args.begin(), DbValue(int64_t{1}));
    db.call([&](sync::db::DbContext& context) {
      context.eachRow("SELECT file_id FROM face_scans WHERE version = ? AND file_id IN (" + marks(n) + ")",
                      args,
                      [&](const sync::db::RowView& row) { out.scanned.insert(std::string(row.text(0))); });
      context.eachRow("SELECT file_id, x, y, w, h, quality FROM faces WHERE version = ? AND file_id IN (" +
                          marks(n) + ")",
                      args, [&](const sync::db::RowView& row) {
                        out.boxes[std::string(row.text(0))].push_back(
                            {row.real(1), row.real(2), row.real(3), row.real(4), row.real(5)});
                      });
    });
  });
  return out;
}

HalfGray halfGrayOf(ByteView rgba, int width, int height) {
  HalfGray half;
  // Too short a buffer or a size of zero or less gives an empty picture, for which the sharpness
  // below is 0. The product is formed in size_t so that large sizes do not overflow int.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return half;
  half.width = width / 2;
  half.height = height / 2;
  half.pixels.resize(size_t(half.width) * size_t(half.height));
  const size_t stride = size_t(width) * 4;
  for (int y = 0; y < half.height; ++y)
    for (int x = 0; x < half.width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rgba.data() + size_t(2 * y + dy) * stride + size_t(2 * x + dx) * 4;
          r += p[0];
          g += p[1];
          b += p[2];
        }
      // The weights add up to 256 and the sums cover four pixels, so shifting by 10 divides by
      // 1024 and does both averages at once. Four pixels of pure red 200 give 77 * 800 >> 10 = 60,
      // and white stays 255.
      half.pixels[size_t(y) * size_t(half.width) + size_t(x)] = uint8_t((77 * r + 150 * g + 29 * b) >> 10);
    }
  return half;
}

double laplacianVariance(const HalfGray& half, double left, double top, double width, double height) {
  const int w2 = half.width, h2 = half.height;
  // NaN would slip through the comparisons below, and converting it to int is undefined.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height))
    return 0;
  // The region is kept one pixel inside the picture because each Laplacian reads the four
  // neighbours. A width of 5 leaves columns 1 to 3, which is enough; a width of 4 leaves two,
  // which counts as nothing.
  const double x0d = std::max(std::floor(left * w2), 1.0);
  const double x1d = std::min(std::ceil((left + width) * w2), double(w2 - 1));
  const double y0d = std::max(std::floor(top * h2), 1.0);
  const double y1d = std::min(std::ceil((top + height) * h2), double(h2 - 1));
  // Compared while still double: what passes lies inside the picture, so the conversions to int
  // cannot overflow.
  if (x1d - x0d <= 2 || y1d - y0d <= 2) return 0;
  const int x0 = int(x0d), x1 = int(x1d), y0 = int(y0d), y1 = int(y1d);
  auto p = [&](int x, int y) { return double(half.pixels[size_t(y) * size_t(w2) + size_t(x)]); };
  double sum = 0, squares = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double l = 4 * p(x, y) - p(x - 1, y) - p(x + 1, y) - p(x, y - 1) - p(x, y + 1);
      sum += l;
      squares += l * l;
    }
  const double n = double(x1 - x0) * double(y1 - y0);
  // Mean of the squares minus the square of the mean. A flat region gives 0, and stronger edges
  // give more.
  return squares / n - (sum / n) * (sum / n);
}

FrameLook frameLookOf(ByteView rgba, int width, int height, const std::vector<FaceBox>& boxes) {
  const HalfGray half = halfGrayOf(rgba, width, height);
  FrameLook look;
  look.sharpness = laplacianVariance(half);
  // The results follow the order of the boxes, so index i here belongs to boxes[i].
  for (const FaceBox& box : boxes)
    look.faces.emplace_back(box.quality, laplacianVariance(half, box.x, box.y, box.w, box.h));
  return look;
}

std::vector<BurstGroup> burstGroupsOf(sync::db::LibraryDb& db, const BurstRuns& runs) {
  std::vector<BurstGroup> out;
  if (!runs.snapshot || !runs.runs || runs.runs->empty()) return out;
  BurstFactsMap facts;
  loadBurstFacts(db, runs.frameIds(), facts, false);
  const auto dismissed = duplicates::dismissedPairKeys(db);
  const auto& entries = runs.snapshot->entries();
  const auto& triples = *runs.runs;
  // Each run takes three numbers: first entry, end (exclusive) and one more that is not used here.
  // The indices point into the entries of the same snapshot, so runs and snapshot must belong
  // together.
  for (size_t t = 0; t + 2 < triples.size(); t += 3) {
    std::vector<BurstFrame> frames;
    std::vector<const TimelineEntry*> frameEntries;
    for (int32_t i = triples[t]; i < triples[t + 1]; ++i) {
      const TimelineEntry& entry = entries[size_t(i)];
      auto found = facts.find(entry.id);
      // A file may have left the library since the snapshot was made; its frame is dropped and the
      // rest of the burst goes on.
      if (found == facts.end()) continue;
      const BurstFacts& f = found->second;
      BurstFrame frame;
      frame.id = entry.id;
      frame.captureMs = entry.captureMs;
      frame.favorite = entry.favorite;
      frame.width = f.width;
      frame.height = f.height;
      frame.sizeBytes = f.sizeBytes;
      frame.fileName = f.fileName;
      frame.rating = clampedRating(f.rating);
      frame.paired = f.paired;
      frame.merged = !f.mergedFrom.empty();
      frames.push_back(std::move(frame));
      frameEntries.push_back(&entry);
    }
    if (frames.size() < 2) continue;
    // A burst kept whole is recognised by a dismissed pair of its first frame with any other. A
    // dismissed pair between two later frames does not hide it.
    const bool kept = std::any_of(frames.begin() + 1, frames.end(), [&](const BurstFrame& other) {
      return dismissed.count(duplicates::pairKey(frames.front().id, other.id)) > 0;
    });
    if (kept) continue;
    // The callback gets frames from the rule, whose order may differ from the one here, so the
    // entry is looked up by id. The entry is needed for its time zone, which the frame does not
    // carry.
    std::unordered_map<std::string, const TimelineEntry*> entryOf;
    for (size_t k = 0; k < frames.size(); ++k)
      entryOf[frames[k].id] = frameEntries[k];
    out.push_back(burstGroupOf(frames, [&](const BurstFrame& frame) {
      duplicates::NearInput input;
      input.id = frame.id;
      input.width = frame.width;
      input.height = frame.height;
      input.sizeBytes = frame.sizeBytes;
      input.captureMs = frame.captureMs;
      input.tzOffsetMin = entryOf[frame.id]->tzOffsetMin;
      input.fileName = frame.fileName;
      input.paired = frame.paired;
      return input;
    }));
  }
  return out;
}

}  // namespace ombrel::bursts
