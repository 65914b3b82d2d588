// The headers nearly every file of the program's own code parses, Qt or not: the standard library's and
// the JSON library's, compiled once for the build (OMBREL_PCH). Third-party headers only, so a change to
// the program's own headers never rebuilds it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// The JSON form the program uses (ordered_json): the members most files call, instantiated once here.
// The header is compiled with -fpch-instantiate-templates, so each file that reads it takes these
// from it instead of instantiating them again; that was about half a second a file that builds or reads
// a value. Keys are std::string here: a literal's conversion is the program's own (core_base's json.h).
namespace ombrel_pch {
inline void jsonMembers(std::string_view text, const std::string& key) {
  using Json = nlohmann::ordered_json;
  Json object = Json::object({{key, 1}, {key, key}});
  Json array = Json::array({1, key, true});
  Json values[] = {Json(nullptr),
                   Json(true),
                   Json(int64_t{1}),
                   Json(uint64_t{1}),
                   Json(1),
                   Json(1.0),
                   Json(key),
                   Json(std::string(key)),
                   Json(std::string_view(key)),
                   Json(Json::value_t::object)};
  object[key] = array;
  object[key] = std::move(array);
  object.push_back({key, 1});
  Json copy = object;
  copy = object;
  array.push_back(copy);
  array.push_back(std::move(copy));
  array.emplace_back(1);
  Json parsed = Json::parse(text, nullptr, false);
  parsed = Json::parse(text);
  (void)(parsed == object);
  (void)(parsed != object);
  (void)parsed.dump();
  (void)parsed.dump(2);
  (void)parsed.contains(key);
  (void)parsed.find(key);
  (void)parsed.count(key);
  (void)parsed.erase(key);
  (void)parsed.at(key);
  (void)parsed.at(0);
  (void)parsed[0];
  const Json& constant = parsed;
  (void)constant[key];
  (void)constant.at(key);
  (void)constant.find(key);
  (void)constant.value(key, key);
  (void)constant.value(key, int64_t{0});
  (void)constant.value(key, false);
  (void)constant.value(key, 0.0);
  (void)constant.get<std::string>();
  (void)constant.get<int64_t>();
  (void)constant.get<uint64_t>();
  (void)constant.get<int>();
  (void)constant.get<bool>();
  (void)constant.get<double>();
  (void)constant.get_ref<const std::string&>();
  (void)constant.get_ptr<const std::string*>();
  (void)constant.size();
  for (const auto& item : constant.items())
    (void)item.key();
  for (const auto& element : constant)
    (void)element;
  for (auto& element : parsed)
    (void)element;
  std::vector<Json> list{values[0]};
  list.push_back(values[1]);
  std::optional<Json> maybe = std::move(parsed);
}
}  // namespace ombrel_pch
