#pragma once

#include <memory>
#include <vector>

namespace ombrel {

// The mark of a stream's first page: its newest rows, given ahead of the whole list so a grid shows at once.
// The mark travels with the list itself (its deleter), so every copy of the pointer carries it.
struct FirstPageRows {
  template <class V>
  void operator()(V* rows) const {
    delete rows;
  }
};

template <class T>
std::shared_ptr<const std::vector<T>> firstPageOf(std::vector<T> rows) {
  return std::shared_ptr<const std::vector<T>>(new std::vector<T>(std::move(rows)), FirstPageRows{});
}

template <class T>
bool isFirstPage(const std::shared_ptr<const std::vector<T>>& rows) {
  return rows && std::get_deleter<FirstPageRows>(rows) != nullptr;
}

}  // namespace ombrel
