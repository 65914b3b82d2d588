/*
 * Keeps a process-wide list of the live ExpectedQtWarnings objects and lets the oldest one with a
 * matching pattern take a message and record it.
 */
#include "testing/src/qt_warnings.h"

#include <algorithm>

namespace ombrel::testing {
namespace {

// Held for the whole walk in take(), so no scope can be destroyed while it's being looked at.
std::mutex scopesMutex;
std::vector<ExpectedQtWarnings*> scopes;

}  // namespace

ExpectedQtWarnings::ExpectedQtWarnings(std::vector<QRegularExpression> patterns)
    : patterns_(std::move(patterns)) {
  std::lock_guard lock(scopesMutex);
  scopes.push_back(this);
}

ExpectedQtWarnings::~ExpectedQtWarnings() {
  std::lock_guard lock(scopesMutex);
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
}

std::vector<QString> ExpectedQtWarnings::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool ExpectedQtWarnings::take(const QString& message) {
  std::lock_guard lock(scopesMutex);
  for (auto* scope : scopes) {
    for (const auto& pattern : scope->patterns_) {
      if (pattern.match(message).hasMatch()) {
        // Needed besides scopesMutex, because seen() locks only the scope's own mutex.
        std::lock_guard scopeLock(scope->mutex_);
        scope->seen_.push_back(message);
        return true;
      }
    }
  }
  return false;
}

}  // namespace ombrel::testing
