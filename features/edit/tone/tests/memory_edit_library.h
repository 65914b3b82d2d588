/*
 * Plays an EditLibrary for tests by keeping each file's metadata as Json in a map and answering
 * reads from it. update merges its patch into that map, while saveEdit only appends to saved, so
 * later reads don't see an edit saved that way. Hooks called during a read or after a write let a
 * test change the state in the middle of a run.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "features/edit/tone/enhance.h"

namespace ombrel::edit {

inline media::PhotoTone enhanceTestTone() {
  media::PhotoTone t;
  t.exposure = 0.4;
  t.contrast = 0.2;
  t.denoise = 0.1;
  t.autoTone = true;
  return t;
}

// The library in memory: metadata maps per file, details read from them, a fixed automatic tone.
class MemoryEditLibrary final : public EditLibrary {
 public:
  std::map<std::string, Json> metadata;
  // An id missing here gets the test tone; an id stored with an empty value has no tone.
  std::map<std::string, std::optional<media::PhotoTone>> tones;
  std::function<void(const std::string&, int)> onDetails;  // the file and how often it was read
  // Gets the total number of writes so far, after the patch has been applied.
  std::function<void(int)> onWrite;
  std::map<std::string, int> reads;
  int writes = 0;
  std::vector<std::pair<std::string, std::optional<media::PhotoEdit>>> saved;

  QCoro::Task<std::optional<sync::db::FileDetails>> details(std::string id) override {
    // Counted before the lookup, so reads of missing files count too. The hook also comes first,
    // so an entry it changes or adds is what this read returns.
    const int n = ++reads[id];
    if (onDetails) onDetails(id, n);
    auto it = metadata.find(id);
    if (it == metadata.end()) co_return std::nullopt;
    sync::db::FileDetails d;
    // Any kind other than "video", or none at all, makes the file a JPEG photo.
    d.mime = it->second.value("kind", "") == "video" ? "video/mp4" : "image/jpeg";
    if (d.mime == "video/mp4") d.durationMs = 1000;
    d.metaWritable = true;
    const Json edit = it->second.value("edit", Json());
    d.editFromNewerVersion = media::PhotoEdit::isNewerVersion(edit);
    d.edit = media::PhotoEdit::fromJson(edit);
    d.quarterTurns = it->second.value("turns", 0);
    co_return d;
  }
  QCoro::Task<std::optional<media::PhotoTone>> toneOf(std::string id, std::optional<int64_t>) override {
    auto it = tones.find(id);
    co_return it == tones.end() ? std::optional(enhanceTestTone()) : it->second;
  }
  QCoro::Task<MetadataWriteResult> update(std::string id, MetadataChange change) override {
    auto it = metadata.find(id);
    if (it == metadata.end()) co_return MetadataWriteResult::unavailable;
    const auto patch = change(it->second);
    if (!patch) co_return MetadataWriteResult::unchanged;
    // Merges top-level keys only: a patched "edit" replaces the stored one as a whole, and a null
    // value is stored instead of removing the key.
    for (auto p = patch->begin(); p != patch->end(); ++p)
      it->second[p.key()] = p.value();
    ++writes;
    if (onWrite) onWrite(writes);
    co_return MetadataWriteResult::written;
  }
  QCoro::Task<std::optional<Json>> storedMetadata(std::string id) override {
    auto it = metadata.find(id);
    if (it == metadata.end()) co_return std::nullopt;
    // A copy: the task's result is moved from what it is given.
    co_return std::optional<Json>(it->second);
  }
  QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit> edit, std::string label,
                             int turns) override {
    // An edit with 1 turn is recorded as "a Enhance 1".
    saved.emplace_back(id + " " + label + " " + std::to_string(turns), edit);
    co_return true;
  }
};

}  // namespace ombrel::edit
