#pragma once

#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// Closes the HTTP client of a network store (pending connections are dropped); other stores are
// left alone.
void closeObjectStore(ObjectStore& store);

}  // namespace ombrel::storage
