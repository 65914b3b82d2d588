#pragma once

// A bucket check's result as the index keeps it, when the next one is due, and its log line.

#include <cstdint>
#include <optional>
#include <string>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/history_check/health_findings.h"

namespace ombrel::background {

using sync::HealthFault;
using sync::HealthFinding;
using sync::HealthResult;
using sync::HealthSampled;

inline constexpr const char* kHealthResultKey = "health.result";
inline constexpr const char* kHealthAttemptKey = "health.attemptMs";
inline constexpr const char* kHealthWriteBackKey = "health.writeBackMs";

std::string encodeHealthResult(const HealthResult& result);
// None for no text, text that is no JSON object, another version or no integer time; unknown faults are
// dropped and odd fields read as their defaults.
std::optional<HealthResult> healthResultFromJson(const std::optional<std::string>& text);
HealthResult copyFlagged(HealthResult result);
std::optional<HealthFault> healthFaultNamed(const std::string& name);

// The same day of the next month (cut to its last day), at local midnight.
int64_t nextHealthCheckDue(int64_t checkedMs);
bool isHealthCheckDue(std::optional<int64_t> checkedMs, int64_t nowMs);
// Whether an idle tick checks: every 3 days in front, when due behind, never within an hour of an attempt.
bool healthTickChecks(bool inFront, std::optional<int64_t> checkedMs, int64_t nowMs, bool attemptRecent);
// True when a check started less than an hour ago.
bool isHealthAttemptRecent(sync::db::LibraryDb& db, int64_t nowMs);

// The date as settings show it: "d MMM yyyy" in local time.
std::string healthDateText(int64_t ms);
// The summary line: "bucket check. Checked ...: all fine; read ..." or "..., found: ...; read ...".
std::string healthResultLine(const HealthResult& result);
// Writes the summary line on the "health" scope: INFO when fine, WARNING with findings.
void logHealthResult(const HealthResult& result);

}  // namespace ombrel::background
