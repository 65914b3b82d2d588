#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/library/actions/bulk_edit.h"
#include "features/tags/data/tag_providers.h"

namespace ombrel {

// The bulk edit sheet's suggestions from the library's counted tags. It starts following the tag list on
// its first use, so the whole-library count runs only once someone edits tags.
class LibraryTagSuggester final : public library::TagSuggester {
 public:
  explicit LibraryTagSuggester(ProviderContainer& container) : container_(container) {}
  std::vector<std::string> suggest(const std::string& typed, const std::vector<std::string>& parts) override;

 private:
  ProviderContainer& container_;
  std::shared_ptr<std::vector<TagCount>> tags_ = std::make_shared<std::vector<TagCount>>();
  std::optional<Subscription> subscription_;
};

}  // namespace ombrel
