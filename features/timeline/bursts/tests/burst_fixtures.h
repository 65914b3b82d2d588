#pragma once

#include <random>
#include <string>
#include <vector>

#include "core_sync/tests/query_fixtures.h"
#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel::bursts::fixtures {

using sync::db::DbValue;

// A grid with contrast for each look; a little noise keeps frames of one look alike.
inline Bytes lookGrid(uint32_t look, uint32_t noiseSeed = 0) {
  std::mt19937 random(look);
  Bytes grid(256);
  for (auto& level : grid)
    level = static_cast<uint8_t>(40 + random() % 170);
  if (noiseSeed) {
    std::mt19937 jitter(noiseSeed);
    for (auto& level : grid)
      level = static_cast<uint8_t>(level + jitter() % 5);
  }
  return grid;
}

// A keyed index with photos and their prints.
struct BurstIndex {
  sync::db::fixtures::TestIndex index;

  void photo(const std::string& id, const std::string& meta = "{}", int64_t size = 3'000'000,
             std::optional<std::string> name = std::nullopt) {
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
        "capture_source, file_name) VALUES (?, 'h1', ?, 'image', 4000, 3000, ?, 1000, 'exif', ?)",
        {DbValue(id), DbValue(meta), DbValue(size), name ? DbValue(*name) : DbValue()});
  }
  void print(const std::string& id, const Bytes& gray) {
    index.exec("INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, 0, ?)",
               {DbValue(id), DbValue(gray)});
  }
  // A photo of a burst: a look, a name of one camera's numbering.
  void frame(const std::string& id, uint32_t look, int64_t size = 3'000'000, const std::string& meta = "{}") {
    photo(id, meta, size, "img_" + std::to_string(std::hash<std::string>{}(id) % 10000) + ".jpg");
    print(id, lookGrid(look, uint32_t(std::hash<std::string>{}(id) | 1)));
  }
};

}  // namespace ombrel::bursts::fixtures
