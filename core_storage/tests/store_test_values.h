/*
 * Turns text into bytes and a listing page into its object keys, keeping page order and leaving
 * out common prefixes, so tests compare whole values.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"

// Small conversions the store tests share.
namespace ombrel::storage {

inline Bytes bytesOf(std::string_view text) {
  return toBytes(text);
}

inline std::vector<std::string> keysOf(const ListPage& page) {
  std::vector<std::string> keys;
  for (const auto& o : page.objects)
    keys.push_back(o.key);
  return keys;
}

}  // namespace ombrel::storage
