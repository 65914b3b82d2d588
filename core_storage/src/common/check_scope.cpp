/*
 * Keeps per-thread marks that scope objects set when built and undo when destroyed, so a scope
 * must end on the thread that made it.
 */
#include "core_storage/src/common/check_scope.h"

namespace ombrel::storage {
namespace {

thread_local int depth = 0;
thread_local std::optional<int64_t> readIdleLimitMs;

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

namespace ombrel::storage {

// Saving the outer limit lets nested scopes unwind in reverse order.
ReadIdleScope::ReadIdleScope(int64_t idleMs) : outer_(readIdleLimitMs) {
  readIdleLimitMs = idleMs;
}

ReadIdleScope::~ReadIdleScope() {
  readIdleLimitMs = outer_;
}

std::optional<int64_t> ReadIdleScope::limitMs() {
  return readIdleLimitMs;
}

}  // namespace ombrel::storage
