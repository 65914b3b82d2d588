/*
 * Keeps ids as hashed spans over one character buffer: add appends, seal sorts and drops repeats,
 * and contains halves the sorted spans. Lookup and equality hold only after seal, and an add after
 * it calls for another.
 */
#include "features/search/engine/text_hit_set.h"

#include <algorithm>
#include <functional>

namespace ombrel {

namespace {

// Different ids can share a key, so equal keys are followed by a comparison of the characters.
uint64_t keyOf(std::string_view id) {
  return std::hash<std::string_view>{}(id);
}

}  // namespace

TextHitSet::TextHitSet(std::initializer_list<std::string_view> ids) {
  for (auto id : ids)
    add(id);
  seal();
}

void TextHitSet::reserve(size_t ids, size_t chars) {
  spans_.reserve(ids);
  chars_.reserve(chars);
}

void TextHitSet::add(std::string_view id) {
  // The span goes in before the characters, because its start is the buffer's length so far: ab
  // then c gives starts 0 and 2.
  spans_.push_back(Span{keyOf(id), static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(id.size())});
  chars_.append(id);
}

void TextHitSet::seal() {
  // The keys decide nearly every comparison without reaching into the characters.
  const auto less = [this](const Span& a, const Span& b) {
    return a.key != b.key ? a.key < b.key : at(a) < at(b);
  };
  const auto same = [this](const Span& a, const Span& b) { return a.key == b.key && at(a) == at(b); };
  std::sort(spans_.begin(), spans_.end(), less);
  // Only spans are dropped; a repeat's characters stay in the buffer unused.
  spans_.erase(std::unique(spans_.begin(), spans_.end(), same), spans_.end());
}

bool TextHitSet::contains(std::string_view id) const {
  const uint64_t key = keyOf(id);
  auto found = std::lower_bound(spans_.begin(), spans_.end(), key,
                                [](const Span& span, uint64_t wanted) { return span.key < wanted; });
  for (; found != spans_.end() && found->key == key; ++found)
    if (at(*found) == id) return true;
  return false;
}

void TextHitSet::clear() {
  chars_.clear();
  spans_.clear();
}

std::vector<std::string> TextHitSet::ids() const {
  std::vector<std::string> out;
  out.reserve(spans_.size());
  for (const auto& span : spans_)
    out.emplace_back(at(span));
  std::sort(out.begin(), out.end());
  return out;
}

// Sealed sets of the same ids have the same span order, though their offsets may differ.
bool TextHitSet::operator==(const TextHitSet& other) const {
  return std::equal(spans_.begin(), spans_.end(), other.spans_.begin(), other.spans_.end(),
                    [&](const Span& a, const Span& b) { return a.key == b.key && at(a) == other.at(b); });
}

}  // namespace ombrel
