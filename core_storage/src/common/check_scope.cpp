#include "core_storage/src/common/check_scope.h"

namespace ombrel::storage {
namespace {

thread_local int depth = 0;

}  // namespace

CheckScope::CheckScope() {
  ++depth;
}

CheckScope::~CheckScope() {
  --depth;
}

bool CheckScope::active() {
  return depth > 0;
}

}  // namespace ombrel::storage
