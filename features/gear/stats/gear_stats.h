#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::gear {

// A group's file ids joined with commas; one text is shared by every entry the group counts in.
using IdText = std::shared_ptr<const std::string>;

// One group of the index's grouped count.
struct GearRow {
  std::string make;
  std::string model;
  std::optional<std::string> lens;
  std::optional<double> mm;
  std::optional<double> fn;
  int64_t n = 0;
  int64_t lo = 0;
  int64_t hi = 0;
  IdText ids;
};

// A camera or a lens as shown.
struct GearItem {
  std::string name;
  int64_t count = 0;
  int64_t lo = 0;
  int64_t hi = 0;
  std::vector<std::string> related;  // most files first
  bool phone = false;
  std::vector<IdText> ids;
};

// A focal length or an aperture; no value for the bucket of all the others.
struct GearShare {
  std::optional<double> value;
  int64_t count = 0;
  std::vector<IdText> ids;
};

struct GearStats {
  int64_t files = 0;
  int64_t noCamera = 0;
  std::vector<GearItem> cameras;
  std::vector<GearItem> lenses;
  std::vector<GearShare> focalLengths;
  std::vector<GearShare> apertures;

  bool isEmpty() const {
    return cameras.empty() && lenses.empty() && focalLengths.empty() && apertures.empty();
  }
  static GearStats from(const std::vector<GearRow>& rows);
};

bool isPhoneMaker(const std::string& make, const std::string& model);

// The file ids of a row's comma-joined texts, in order.
std::vector<std::string> splitIds(const std::vector<IdText>& ids);

}  // namespace ombrel::gear
