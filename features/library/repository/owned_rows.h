#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace ombrel {

// The mark of a list its last holder may change in place: made writable, with room at its end for a few
// more entries. The mark travels with the list itself (its deleter), as a first page's does.
struct OwnedRows {
  template <class V>
  void operator()(V* rows) const {
    delete rows;
  }
};

// An empty list with the mark, to fill (and make room in) before it is handed on.
template <class T>
std::shared_ptr<std::vector<T>> newOwnedRows() {
  return std::shared_ptr<std::vector<T>>(new std::vector<T>(), OwnedRows{});
}

// The list itself, to change in place, when it carries the mark, nothing else holds it and `more` entries
// fit in its room; else null.
template <class T>
std::vector<T>* takeOwnedRows(const std::shared_ptr<const std::vector<T>>& rows, size_t more) {
  if (!rows || rows.use_count() != 1 || !std::get_deleter<OwnedRows>(rows)) return nullptr;
  // The holders gone before saw the list as it was; what they read happens before what is written now.
  std::atomic_thread_fence(std::memory_order_acquire);
  auto* owned = const_cast<std::vector<T>*>(rows.get());
  return owned->capacity() - owned->size() >= more ? owned : nullptr;
}

}  // namespace ombrel
