#pragma once

// The placement picker's benchmark library: 10,000 albums three levels deep, the picker's inputs over
// them, and 100 search keystrokes (words typed letter by letter, then erased).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "bench/album_tree.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/stores/pick/picker_models.h"

namespace ombrel::bench {

// 100 top-level albums with 10 inside each and 9 inside each of those: 10,000 in all.
inline std::vector<sync::db::CollectionRow> pickerAlbums() {
  return threeLevelAlbums({"Rome", "Summer", "Paris", "Beach", "Family", "Garden", "Emile", "Trip"});
}

// Every album holds photos; one top album keeps the store by its rule.
inline stores::PickerInputs pickerInputs(const std::vector<sync::db::CollectionRow>& rows) {
  stores::PickerInputs inputs;
  inputs.storeId = "s";
  inputs.placeables = stores::placeablesFrom(rows);
  for (size_t i = 0; i < rows.size(); ++i)
    inputs.counts[rows[i].id()] = {{int64_t(i % 40 + 1), 1, 0, 3'000'000}, {}};
  inputs.tree = std::make_shared<const sync::RuleTree>(std::map<std::string, sync::StoreSet>{{"t3", {"s"}}},
                                                       sync::CollectionTree(rows));
  inputs.plan = storage::StorePlan("home", {}, "home", {"s"});
  inputs.freeBytes = 5'000'000'000;
  inputs.spaceKnown = true;
  return inputs;
}

inline std::vector<QString> pickerKeystrokes() {
  std::vector<QString> keystrokes;
  const std::vector<std::string> typed = {"rome 20", "summer day", "beach 4", "family", "trip 2"};
  while (keystrokes.size() < 100) {
    for (const auto& word : typed) {
      for (size_t n = 1; n <= word.size() && keystrokes.size() < 100; ++n)
        keystrokes.push_back(QString::fromStdString(word.substr(0, n)));
      for (size_t n = word.size(); n-- > 0 && keystrokes.size() < 100;)
        keystrokes.push_back(QString::fromStdString(word.substr(0, n)));
    }
  }
  return keystrokes;
}

}  // namespace ombrel::bench
