#include "features/files/index/name_order.h"

#include <algorithm>
#include <array>

#include "core_base/src/utf16.h"

namespace ombrel::files {
namespace {

// Each byte's rank, 0 standing for the end of the text so that a text sorts before the longer texts it
// begins. UTF-8 bytes order texts by code point; UTF-16 code units put U+E000..U+FFFF (lead bytes EE and
// EF) after the code points above U+FFFF (lead bytes F0..F4, surrogates D800..DFFF), so those two lead
// bytes rank above F4. Texts that share a prefix meet at a character's start, so a lead byte only ever
// meets a lead byte or an ASCII one.
constexpr std::array<uint8_t, 256> kRank = [] {
  std::array<uint8_t, 256> rank{};
  for (int b = 0; b < 256; ++b) {
    int r = b + 1;
    if (b == 0xee) r = 0xf9;
    if (b == 0xef) r = 0xfa;
    if (b >= 0xf5) r = b + 6;  // never in valid UTF-8
    rank[static_cast<size_t>(b)] = static_cast<uint8_t>(std::min(r, 0xff));
  }
  return rank;
}();

// The texts are sorted eight bytes at a time: names that share their first words are told apart in a
// few passes, and each pass reads every text once.
struct Key {
  const char* text;
  uint32_t size;
  uint32_t place;
  uint64_t digit;  // the ranks of the eight bytes at the depth being sorted
};

uint64_t digitAt(const Key& key, size_t depth) {
  uint64_t digit = 0;
  for (size_t i = depth; i < depth + 8; ++i)
    digit = (digit << 8) | (i < key.size ? kRank[static_cast<unsigned char>(key.text[i])] : 0);
  return digit;
}

class Sorter {
 public:
  explicit Sorter(const std::vector<std::string_view>& ids) : ids_(ids) {}

  // The keys' digits are those at `depth`. `budget`: partitions left on this path before a comparison
  // sort takes over, so that no input drives the recursion deep.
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
      const uint64_t pivot = medianOf(keys[0].digit, keys[count / 2].digit, keys[count - 1].digit);
      // Three ways: below the pivot's digit, equal to it, above it.
      size_t lt = 0, i = 0, gt = count;
      while (i < gt) {
        const uint64_t d = keys[i].digit;
        if (d < pivot)
          std::swap(keys[lt++], keys[i++]);
        else if (d > pivot)
          std::swap(keys[i], keys[--gt]);
        else
          ++i;
      }
      sort(keys, lt, depth, budget);
      sort(keys + gt, count - gt, depth, budget);
      keys += lt;
      count = gt - lt;
      if ((pivot & 0xff) == 0) {
        // The texts end within these eight bytes, alike: the same text, by id.
        byId(keys, count);
        return;
      }
      depth += 8;
      for (size_t k = 0; k < count; ++k)
        keys[k].digit = digitAt(keys[k], depth);
    }
  }

 private:
  static uint64_t medianOf(uint64_t a, uint64_t b, uint64_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
  }

  bool before(const Key& a, const Key& b, size_t depth) const {
    for (;; ++depth) {
      const int x = depth < a.size ? kRank[static_cast<unsigned char>(a.text[depth])] : 0;
      const int y = depth < b.size ? kRank[static_cast<unsigned char>(b.text[depth])] : 0;
      if (x != y) return x < y;
      if (x == 0) return compareUtf16(ids_[a.place], ids_[b.place]) < 0;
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
  for (uint32_t i = 0; i < names.size(); ++i) {
    keys.push_back({names[i].data(), static_cast<uint32_t>(names[i].size()), i, 0});
    keys.back().digit = digitAt(keys.back(), 0);
  }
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
