/*
 * Takes either half of a possible live photo and looks for the other by name: the extension tells
 * still from clip, and source_items is searched for the same stem with an extension of the other
 * half. Both rows are then loaded and judged by isLivePair, and only after that is metadata
 * written, one update per half. Since pair accepts the still or the clip, the two files may arrive
 * in either order. A missing partner, row or fact ends the attempt without an error.
 */
#include "features/folder_import/scan/live_pairing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "core_base/src/json.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/oplog/pairing_meta.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::folder_import {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;

constexpr std::array<std::string_view, 4> kStillExtensions{".heic", ".heif", ".jpg", ".jpeg"};
constexpr std::array<std::string_view, 2> kClipExtensions{".mov", ".mp4"};
constexpr const char* kSourceKind = "macos_file";

std::string caseOf(std::string_view text, bool upper) {
  std::string out(text);
  // The casts to unsigned char matter: toupper and tolower are undefined for negative values,
  // which bytes of UTF-8 names can be.
  for (char& c : out)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

bool isWeakPairingSource(const std::optional<std::string>& source) {
  // A missing source counts as weak, so a capture time of unknown origin cannot join two files.
  return !source || *source == "fileMtime" || *source == "importTime" || *source == "estimated" ||
         *source == "filename";
}

bool isLivePair(const PairFacts& still, const PairFacts& clip) {
  if (still.kind != "image" || clip.kind != "video") return false;
  // The dereferences below rely on this check.
  if (!still.captureMs || !clip.captureMs || !clip.durationMs) return false;
  if (*clip.durationMs <= 0 || *clip.durationMs > 6000) return false;
  if (isWeakPairingSource(still.captureSource) || isWeakPairingSource(clip.captureSource)) return false;
  // Either half may come first: captures at 10000 and 13000 ms match, 10000 and 13001 do not.
  return std::llabs(*still.captureMs - *clip.captureMs) <= 3000;
}

std::vector<std::string> partnerPathsOf(const std::string& path, bool& isStill) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.b/IMG" has no extension, so nothing is
  // returned and isStill stays as the caller set it.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = caseOf(std::string_view(path).substr(dot), false);
  std::string stem = path.substr(0, dot);
  std::vector<std::string> out;
  auto add = [&](auto& list) {
    // "/p/IMG_1.HEIC" gives "/p/IMG_1.mov", ".MOV", ".mp4" and ".MP4" in that order; the stem
    // keeps its own case.
    for (auto other : list) {
      out.push_back(stem + std::string(other));
      out.push_back(stem + caseOf(other, true));
    }
  };
  if (listed(kStillExtensions, extension)) {
    isStill = true;
    add(kClipExtensions);
  } else if (listed(kClipExtensions, extension)) {
    isStill = false;
    add(kStillExtensions);
  }
  return out;
}

std::optional<std::string> FolderLivePairing::companionOf(const std::string& path) {
  bool isStill = false;
  for (const auto& candidate : partnerPathsOf(path, isStill)) {
    bool known = db_.call([&](DbContext& context) {
      return !context
                  .select("SELECT 1 FROM source_items WHERE source_kind = ? AND source_id = ?",
                          {DbValue(kSourceKind), DbValue(candidate)})
                  .empty();
    });
    // The first recorded candidate settles the choice, even if pair then rejects it.
    if (known) return candidate;
  }
  return std::nullopt;
}

std::optional<FolderLivePairing::PairRow> FolderLivePairing::rowFor(const std::string& path) {
  return db_.call([&](DbContext& context) -> std::optional<PairRow> {
    auto rows = context.select(
        "SELECT f.id, f.kind, f.capture_ms, f.meta_json, f.duration_ms, f.pair_id, f.pair_role FROM "
        "source_items s "
        "JOIN files f ON f.id = s.file_id WHERE s.source_kind = ? AND s.source_id = ? AND f.deleted_hlc IS "
        "NULL "
        "AND f.meta_json IS NOT NULL",
        {DbValue(kSourceKind), DbValue(path)});
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    PairRow out;
    out.fileId = sync::db::convertText(row.at(0));
    out.facts.kind = sync::db::optionalText(row.at(1)).value_or("");
    out.facts.captureMs = sync::db::optionalInteger(row.at(2), "capture_ms");
    // Metadata that does not parse leaves captureSource empty, which isLivePair treats as weak.
    if (auto meta = parseJson(sync::db::convertText(row.at(3))))
      out.facts.captureSource = jsonText(*meta, "captureSource");
    out.facts.durationMs = sync::db::optionalInteger(row.at(4), "duration_ms");
    out.pairId = sync::db::optionalText(row.at(5));
    out.pairRole = sync::db::optionalText(row.at(6));
    return out;
  });
}

void FolderLivePairing::pair(const std::string& path) {
  bool isStill = false;
  if (partnerPathsOf(path, isStill).empty()) return;
  auto partner = companionOf(path);
  if (!partner) return;
  auto still = rowFor(isStill ? path : *partner);
  auto clip = rowFor(isStill ? *partner : path);
  if (!still || !clip || still->pairRole) return;
  // Already joined under one id: calling pair again for either half writes nothing.
  if (clip->pairRole && clip->pairId && clip->pairId == still->pairId) return;
  if (!isLivePair(still->facts, clip->facts)) return;
  // An id already on one half is kept, the still's before the clip's: with none on the still and
  // "A" on the clip, both get "A".
  std::string pairId = still->pairId ? *still->pairId : clip->pairId ? *clip->pairId : newUuid();
  writer_.update(still->fileId, [&](const Json& meta) { return sync::pairingMeta(meta, pairId); });
  writer_.update(clip->fileId,
                 [&](const Json& meta) { return sync::pairingMeta(meta, pairId, std::string("clip")); });
}

}  // namespace ombrel::folder_import
