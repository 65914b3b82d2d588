#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "features/camera/cable/card_import.h"
#include "features/camera/cable/card_records.h"

// The texts of the cards section: a card's last import, a row's line under its title and the large-copy
// question.
namespace ombrel::camera {

// "Nothing imported yet", or "Last time " + today / yesterday / "d MMM" + ", " + the count word.
std::string cardLastImportText(const std::optional<CardRecord>& record, int64_t nowMs);

struct CardRowText {
  std::string text;
  // A bar under the text; without a value when `progress` is none.
  bool bar = false;
  std::optional<double> progress;
  bool importButton = false;
  bool error = false;
};
CardRowText cardRowText(const CardImportState& shown, const std::string& idleText);

std::string cardCopyTitle(int64_t count, const std::string& name);
std::string cardCopyText(int64_t bytes);

}  // namespace ombrel::camera
