#include "features/search/engine/text_hit_set.h"

#include <algorithm>

namespace ombrel {

TextHitSet::TextHitSet(std::initializer_list<std::string_view> ids) {
  for (auto id : ids)
    add(id);
  seal();
}

void TextHitSet::add(std::string_view id) {
  spans_.push_back(Span{static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(id.size())});
  chars_.append(id);
}

void TextHitSet::seal() {
  const auto less = [this](const Span& a, const Span& b) { return at(a) < at(b); };
  const auto same = [this](const Span& a, const Span& b) { return at(a) == at(b); };
  std::sort(spans_.begin(), spans_.end(), less);
  spans_.erase(std::unique(spans_.begin(), spans_.end(), same), spans_.end());
}

bool TextHitSet::contains(std::string_view id) const {
  const auto found =
      std::lower_bound(spans_.begin(), spans_.end(), id,
                       [this](const Span& span, std::string_view key) { return at(span) < key; });
  return found != spans_.end() && at(*found) == id;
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
  return out;
}

bool TextHitSet::operator==(const TextHitSet& other) const {
  return std::equal(spans_.begin(), spans_.end(), other.spans_.begin(), other.spans_.end(),
                    [&](const Span& a, const Span& b) { return at(a) == other.at(b); });
}

}  // namespace ombrel
