#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/library_db.h"

namespace ombrel {

// A town that names a point; equal by name, code and position (the distance takes no part).
struct Place {
  std::string name;
  std::string countryCode;
  double lat = 0;
  double lon = 0;
  double distanceKm = 0;

  bool operator==(const Place& other) const {
    return name == other.name && countryCode == other.countryCode && lat == other.lat && lon == other.lon;
  }
  // "Bonn, DE".
  std::string label() const;
  // "Bonn, DE (3.2 km)".
  std::string toString() const;
};

struct PlaceHash {
  size_t operator()(const Place& place) const;
};

// Kilometres between two points on a sphere of radius 6371.0088 km.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2);

// The boxes that cover a circle of r km around a point; two when it crosses the antimeridian.
std::vector<sync::db::PlaceBox> placeBox(double lat, double lon, double radiusKm);

// Whether a name starts with the lower-cased query as a whole word.
bool placeNameMatches(std::string_view name, std::string_view query, bool queryHasSpace);

// The town table: columns of one entry per place, and a grid of one-degree cells over them. The names
// live in one text buffer and each country code once, so a place costs a few fixed-size fields.
class PlaceIndex {
 public:
  static PlaceIndex parse(std::string_view text);

  size_t length() const { return lats_.size(); }
  std::optional<Place> nearest(double lat, double lon) const;
  std::vector<int32_t> matches(std::string_view query) const;
  std::vector<sync::db::PlaceBox> boxesFor(std::string_view query) const;

  std::string_view name(size_t place) const { return textBetween(nameStarts_[place], altStarts_[place]); }
  // The folded name, else the name itself.
  std::string_view altName(size_t place) const {
    return altStarts_[place] == nameStarts_[place + 1]
               ? name(place)
               : textBetween(altStarts_[place], nameStarts_[place + 1]);
  }
  const std::string& countryCode(size_t place) const { return codes_[codeOf_[place]]; }
  const std::vector<double>& lats() const { return lats_; }
  const std::vector<double>& lons() const { return lons_; }
  const std::vector<int32_t>& populations() const { return populations_; }
  const std::vector<int32_t>& order() const { return order_; }
  const std::vector<int32_t>& cellKeys() const { return cellKeys_; }
  const std::vector<int32_t>& cellStarts() const { return cellStarts_; }

  static int32_t cellKey(double lat, double lon);

 private:
  std::string_view textBetween(uint32_t start, uint32_t end) const {
    return std::string_view(text_).substr(start, end - start);
  }

  // Each place's name, then its folded name when that differs; the next place's name ends the latter.
  std::string text_;
  std::vector<uint32_t> nameStarts_;
  std::vector<uint32_t> altStarts_;
  std::vector<std::string> codes_;
  std::vector<uint16_t> codeOf_;
  std::vector<double> lats_;
  std::vector<double> lons_;
  // Each place's latitude's cosine, for the distance test of every lookup.
  std::vector<double> cosLats_;
  std::vector<int32_t> populations_;
  std::vector<int32_t> order_;
  std::vector<int32_t> cellKeys_;
  std::vector<int32_t> cellStarts_;
};

// The index with the country names.
class PlaceResolver {
 public:
  PlaceResolver(std::shared_ptr<const PlaceIndex> index,
                std::unordered_map<std::string, std::string> countries)
      : index_(std::move(index)), countries_(std::move(countries)) {}

  const PlaceIndex& index() const { return *index_; }
  std::shared_ptr<const PlaceIndex> sharedIndex() const { return index_; }
  std::optional<Place> placeAt(double lat, double lon) const { return index_->nearest(lat, lon); }
  // The name from the countries table, else the code itself.
  std::string countryName(const std::string& code) const;
  // "Bonn, Germany".
  std::string label(const Place& place) const;

 private:
  std::shared_ptr<const PlaceIndex> index_;
  std::unordered_map<std::string, std::string> countries_;
};

}  // namespace ombrel
