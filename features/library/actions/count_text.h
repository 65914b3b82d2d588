#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// The sentence of a result toast: "3 items restored."
std::string countDone(int64_t n, const std::string& one, const std::string& many, const std::string& verb);
// The detail of an undo entry: the count of changed files with "item" or "items".
std::string itemsText(int64_t n);

}  // namespace ombrel
