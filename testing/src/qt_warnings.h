#pragma once

#include <QRegularExpression>
#include <QString>
#include <mutex>
#include <vector>

namespace ombrel::testing {

// Within its scope, Qt warnings that match one of the given patterns are collected instead of failing
// the test (tests of error paths that must warn).
class ExpectedQtWarnings {
 public:
  explicit ExpectedQtWarnings(std::vector<QRegularExpression> patterns);
  ~ExpectedQtWarnings();
  ExpectedQtWarnings(const ExpectedQtWarnings&) = delete;
  ExpectedQtWarnings& operator=(const ExpectedQtWarnings&) = delete;

  std::vector<QString> seen() const;

  // Called by the test main's message handler: true when an active scope takes the warning.
  static bool take(const QString& message);

 private:
  std::vector<QRegularExpression> patterns_;
  std::vector<QString> seen_;
  mutable std::mutex mutex_;
};

}  // namespace ombrel::testing
