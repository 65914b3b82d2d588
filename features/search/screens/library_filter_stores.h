#pragma once

#include <functional>
#include <memory>

#include "features/search/screens/filter_bar_kernel.h"

namespace ombrel {

class ProviderContainer;

// The library's stores as a grid filter bar offers them: none unless the library has several, else the
// home's id and every store in the list's order with its name and colour. A locked library has one
// store; any other failure of the store list passes on.
FilterStores libraryFilterStores(ProviderContainer& container);

// Calls `onChange` whenever the library's store list changes (it loads after unlock), for as long as
// the handle lives.
std::shared_ptr<void> followLibraryFilterStores(ProviderContainer& container, std::function<void()> onChange);

}  // namespace ombrel
