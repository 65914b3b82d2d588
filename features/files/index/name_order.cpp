#include "features/files/index/name_order.h"

#include <algorithm>
#include <array>

#include "core_base/src/utf16.h"

namespace ombrel::files {
namespace {

// UTF-8 bytes order texts by code point; UTF-16 code units put U+E000..U+FFFF (lead bytes EE and EF) after
// the code points above U+FFFF (lead bytes F0..F4), whose surrogates are D800..DFFF. Moving those two lead
// bytes above F4 gives the code-unit order. Texts that share a prefix meet at a character's start, so a
// lead byte only ever meets a lead byte or an ASCII one.
constexpr std::array<int, 256> kRank = [] {
  std::array<int, 256> rank{};
  for (int i = 0; i < 256; ++i)
    rank[static_cast<size_t>(i)] = i;
  rank[0xee] = 0xf5;
  rank[0xef] = 0xf6;
  return rank;
}();

struct Key {
  const char* text;
  uint32_t size;
  uint32_t place;
};

// The byte at `depth`, ranked; -1 past the end, so a text sorts before the longer texts it begins.
int byteAt(const Key& key, size_t depth) {
  return depth < key.size ? kRank[static_cast<unsigned char>(key.text[depth])] : -1;
}

class Sorter {
 public:
  explicit Sorter(const std::vector<std::string_view>& ids) : ids_(ids) {}

  // `budget`: partitions left on this path before a comparison sort takes over, so that no input drives
  // the recursion deep.
  void sort(Key* keys, size_t count, size_t depth, int budget) {
    while (count > 1) {
      if (count < 12) {
        insertion(keys, count, depth);
        return;
      }
      if (budget-- == 0) {
        std::sort(keys, keys + count, [&](const Key& a, const Key& b) { return before(a, b, depth); });
        return;
      }
      const int pivot =
          medianOf(byteAt(keys[0], depth), byteAt(keys[count / 2], depth), byteAt(keys[count - 1], depth));
      // Three ways: below the pivot's byte, equal to it, above it.
      size_t lt = 0, i = 0, gt = count;
      while (i < gt) {
        const int b = byteAt(keys[i], depth);
        if (b < pivot)
          std::swap(keys[lt++], keys[i++]);
        else if (b > pivot)
          std::swap(keys[i], keys[--gt]);
        else
          ++i;
      }
      sort(keys, lt, depth, budget);
      sort(keys + gt, count - gt, depth, budget);
      if (pivot < 0) {
        // The same text: by id.
        byId(keys + lt, gt - lt);
        return;
      }
      keys += lt;
      count = gt - lt;
      ++depth;
    }
  }

 private:
  static int medianOf(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

  bool before(const Key& a, const Key& b, size_t depth) const {
    for (;; ++depth) {
      const int x = byteAt(a, depth), y = byteAt(b, depth);
      if (x != y) return x < y;
      if (x < 0) return compareUtf16(ids_[a.place], ids_[b.place]) < 0;
    }
  }

  void insertion(Key* keys, size_t count, size_t depth) const {
    for (size_t i = 1; i < count; ++i)
      for (size_t j = i; j > 0 && before(keys[j], keys[j - 1], depth); --j)
        std::swap(keys[j], keys[j - 1]);
  }

  void byId(Key* keys, size_t count) const {
    std::sort(keys, keys + count,
              [&](const Key& a, const Key& b) { return compareUtf16(ids_[a.place], ids_[b.place]) < 0; });
  }

  const std::vector<std::string_view>& ids_;
};

}  // namespace

std::vector<uint32_t> placesInNameOrder(const std::vector<std::string_view>& names,
                                        const std::vector<std::string_view>& ids) {
  std::vector<Key> keys;
  keys.reserve(names.size());
  for (uint32_t i = 0; i < names.size(); ++i)
    keys.push_back({names[i].data(), static_cast<uint32_t>(names[i].size()), i});
  int budget = 64;
  for (size_t n = keys.size(); n > 1; n /= 2)
    budget += 2;
  Sorter(ids).sort(keys.data(), keys.size(), 0, budget);
  std::vector<uint32_t> places;
  places.reserve(keys.size());
  for (const auto& key : keys)
    places.push_back(key.place);
  return places;
}

}  // namespace ombrel::files
