#include "features/search/filters/search_filters.h"

namespace ombrel {

namespace {

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

}  // namespace

bool SearchFilters::isEmpty() const {
  return blank(text) && inUseCount() == 0;
}

int SearchFilters::inUseCount() const {
  int count = 0;
  if (favoritesOnly) ++count;
  if (fromMs || toMs) ++count;
  if (camera) ++count;
  if (kind) ++count;
  if (withPlace || withoutPlace) ++count;
  if (minRating) ++count;
  if (source) ++count;
  if (store) ++count;
  return count;
}

Json SearchFilters::toJson() const {
  Json json = Json::object();
  json["text"] = text;
  json["fromMs"] = fromMs ? Json(*fromMs) : Json();
  json["toMs"] = toMs ? Json(*toMs) : Json();
  json["camera"] = camera ? Json(*camera) : Json();
  json["kind"] = kind ? Json(static_cast<int>(*kind)) : Json();
  json["favoritesOnly"] = favoritesOnly;
  json["withPlace"] = withPlace;
  json["withoutPlace"] = withoutPlace;
  json["minRating"] = minRating ? Json(*minRating) : Json();
  json["source"] = source ? Json(*source) : Json();
  json["store"] = store ? Json(*store) : Json();
  return json;
}

}  // namespace ombrel
