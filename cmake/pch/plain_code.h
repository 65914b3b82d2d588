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
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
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

// Bytes, their views and the database's values (a variant of numbers, text and bytes): most files name
// them, and their constexpr members are instantiated in each file where the types are first used (a
// fifth of a second a file that reads a row), unless this header already holds them.
inline void valueMembers(std::span<const uint8_t> view, const std::string& text) {
  std::vector<uint8_t> bytes(view.begin(), view.end());
  std::vector<uint8_t> copy = bytes;
  copy = bytes;
  bytes.insert(bytes.end(), view.begin(), view.end());
  (void)(bytes == copy);
  std::span<const uint8_t> back(bytes);
  (void)back.subspan(1);
  using Value = std::variant<std::monostate, int64_t, double, std::string, std::vector<uint8_t>>;
  std::vector<Value> values{Value(), Value(int64_t{1}), Value(1.0), Value(text), Value(copy)};
  values.emplace_back(std::move(copy));
  values.push_back(values[0]);
  values.reserve(8);
  Value value = values[0];
  value = values[1];
  value = std::move(values[2]);
  (void)(value == values[3]);
  (void)std::get_if<int64_t>(&value);
  (void)std::holds_alternative<std::string>(value);
  std::vector<std::pair<std::string_view, Value>> columns{{text, std::move(value)}};
  std::vector<std::vector<Value>> rows{values};
  rows.push_back(std::move(values));
  // A key that is a number or a text (the providers' family keys).
  using Key = std::variant<std::monostate, int64_t, std::string>;
  Key key = text;
  Key other = key;
  other = int64_t{1};
  key = std::move(other);
  (void)(key == other);
  (void)std::hash<Key>{}(key);
}
}  // namespace ombrel_pch
