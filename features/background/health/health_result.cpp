/*
 * Turns check results into stored JSON and back, decides when the next check may start, and words
 * the log line. Reading is more lenient than writing: a wrong version or a missing check time
 * rejects the whole text, while damaged details are skipped or read as zero. The timing functions
 * take the current time as an argument and treat a time in the future as a clock that was set
 * back. Calendar dates are worked out in the device's local time zone.
 */
#include "features/background/health/health_result.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "core/log/log.h"
#include "core/ui/size_format.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::background {
namespace {

// Reading stored results looks names up in this list, so a fault left out of it can be written but
// is dropped when the result is loaded.
constexpr HealthFault kEveryHealthFault[] = {
    HealthFault::snapshotUnreadable,      HealthFault::snapshotIncomplete,
    HealthFault::snapshotChunkUnreadable, HealthFault::ownHistoryMissing,
    HealthFault::historyMissing,          HealthFault::historyHeldElsewhere,
    HealthFault::historyUnreadable,       HealthFault::indexManifestUnreadable,
    HealthFault::thumbnailMissing,        HealthFault::thumbnailUnreadable,
    HealthFault::originalMissing,         HealthFault::originalWrongSize,
    HealthFault::originalUnreadable};

// A missing key, a string or a fraction counts as 0, so one damaged number does not cost the rest
// of the result.
int64_t healthIntOr0(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !isJsonInteger(*found)) return 0;
  return found->get<int64_t>();
}

}  // namespace

std::optional<HealthFault> healthFaultNamed(const std::string& name) {
  for (HealthFault fault : kEveryHealthFault)
    if (sync::healthFaultName(fault) == name) return fault;
  return std::nullopt;
}

// Keys at their default, namely of at 0, no device and bg at false, are left out, and reading
// fills in the same defaults. The controller compares this text with the stored one to notice
// changes, so equal results should keep giving equal text.
std::string encodeHealthResult(const HealthResult& result) {
  Json json = Json::object();
  json["v"] = 2;
  json["checkedMs"] = result.checkedMs;
  Json findings = Json::array();
  for (const auto& finding : result.findings) {
    Json each = Json::object();
    each["fault"] = sync::healthFaultName(finding.fault);
    each["count"] = finding.count;
    if (finding.of > 0) each["of"] = finding.of;
    if (finding.device) each["device"] = *finding.device;
    findings.push_back(std::move(each));
  }
  json["findings"] = std::move(findings);
  const auto& s = result.sampled;
  json["sampled"] = Json{{"chunks", s.chunks}, {"batches", s.batches}, {"indexes", s.indexes},
                         {"thumbs", s.thumbs}, {"large", s.large},     {"originals", s.originals},
                         {"parts", s.parts},   {"heads", s.heads},     {"bytes", s.bytes}};
  json["writeBackHelps"] = result.writeBackHelps;
  if (result.background) json["bg"] = true;
  return compactJson(json);
}

std::optional<HealthResult> healthResultFromJson(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return std::nullopt;
  auto version = json->find("v");
  // The number must match the one the encoder writes. Raising it there alone would make each newly
  // stored result read back as none.
  if (version == json->end() || !isJsonInteger(*version) || version->get<int64_t>() != 2) return std::nullopt;
  auto checked = json->find("checkedMs");
  if (checked == json->end() || !isJsonInteger(*checked)) return std::nullopt;
  HealthResult result;
  result.checkedMs = checked->get<int64_t>();
  if (auto findings = json->find("findings"); findings != json->end() && findings->is_array()) {
    for (const auto& each : *findings) {
      if (!each.is_object()) continue;
      auto name = each.find("fault");
      if (name == each.end() || !name->is_string()) continue;
      auto fault = healthFaultNamed(name->get<std::string>());
      // An unknown name skips this finding only. If it was the sole one, the result comes back
      // with an empty findings list.
      if (!fault) continue;
      HealthFinding finding;
      finding.fault = *fault;
      finding.count = healthIntOr0(each, "count");
      finding.of = healthIntOr0(each, "of");
      if (auto device = each.find("device"); device != each.end() && device->is_string())
        finding.device = device->get<std::string>();
      result.findings.push_back(std::move(finding));
    }
  }
  if (auto sampled = json->find("sampled"); sampled != json->end() && sampled->is_object()) {
    auto& s = result.sampled;
    s.chunks = healthIntOr0(*sampled, "chunks");
    s.batches = healthIntOr0(*sampled, "batches");
    s.indexes = healthIntOr0(*sampled, "indexes");
    s.thumbs = healthIntOr0(*sampled, "thumbs");
    s.large = healthIntOr0(*sampled, "large");
    s.originals = healthIntOr0(*sampled, "originals");
    s.parts = healthIntOr0(*sampled, "parts");
    s.heads = healthIntOr0(*sampled, "heads");
    s.bytes = healthIntOr0(*sampled, "bytes");
  }
  auto isTrue = [&](const char* key) {
    auto found = json->find(key);
    return found != json->end() && found->is_boolean() && found->get<bool>();
  };
  result.writeBackHelps = isTrue("writeBackHelps");
  result.background = isTrue("bg");
  return result;
}

HealthResult copyFlagged(HealthResult result) {
  result.background = true;
  return result;
}

// Gives local midnight on the same day of the next month, or on that month's last day if it is
// shorter. A check on 15 March at 18:00 is due again on 15 April at 00:00; one on 31 January 2023
// is due on 28 February, as min(31, 28) is 28.
int64_t nextHealthCheckDue(int64_t checkedMs) {
  const QDate checked = QDateTime::fromMSecsSinceEpoch(checkedMs).date();
  // Stepping from the first of the month lands in the right month whatever the day was, and
  // carries December over into January of the next year.
  const QDate firstOfNext = QDate(checked.year(), checked.month(), 1).addMonths(1);
  const QDate due(firstOfNext.year(), firstOfNext.month(),
                  std::min(checked.day(), firstOfNext.daysInMonth()));
  return QDateTime(due, QTime(0, 0)).toMSecsSinceEpoch();
}

bool isHealthCheckDue(std::optional<int64_t> checkedMs, int64_t nowMs) {
  // A check time later than now means the clock was set back. Waiting for that date could put off
  // checks for a long time, so it counts as due.
  if (!checkedMs || nowMs < *checkedMs) return true;
  return nowMs >= nextHealthCheckDue(*checkedMs);
}

// In front the limit is 72 hours, or 259,200,000 ms: after 71 hours the answer is no, and at
// exactly 72 the check may go on. Behind, the monthly date decides. In both cases a recent attempt
// still holds it back, which keeps a failing check from being retried at every tick.
bool healthTickChecks(bool inFront, std::optional<int64_t> checkedMs, int64_t nowMs, bool attemptRecent) {
  if (!inFront) {
    if (!isHealthCheckDue(checkedMs, nowMs)) return false;
  } else if (checkedMs && nowMs >= *checkedMs && nowMs - *checkedMs < 72 * 3'600'000LL) {
    return false;
  }
  return !attemptRecent;
}

// An attempt counts as recent for under an hour: 3,599,999 ms ago is recent, 3,600,000 ms is not.
// No stored attempt reads as -1, and one in the future gives a negative difference; neither blocks
// a check.
bool isHealthAttemptRecent(sync::db::LibraryDb& db, int64_t nowMs) {
  const int64_t attempt = sync::db::readKvInt(db, kHealthAttemptKey, -1);
  if (attempt < 0) return false;
  const int64_t since = nowMs - attempt;
  return since >= 0 && since < 3'600'000;
}

// The C locale keeps month names in English whatever language the device uses, so log lines look
// alike everywhere.
std::string healthDateText(int64_t ms) {
  return QLocale::c()
      .toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("d MMM yyyy"))
      .toStdString();
}

// Both forms end with what was read, so a line with no findings still shows how much was sampled.
// A finding with count 3 and of 40 appears as its fault name followed by "3 of 40"; when of is 0
// only the 3 is written.
std::string healthResultLine(const HealthResult& result) {
  std::string head = std::string("bucket check") + (result.background ? " in the background" : "") +
                     ". Checked " + healthDateText(result.checkedMs);
  const auto& s = result.sampled;
  const std::string summary = std::to_string(s.chunks) + " snapshot chunks, " + std::to_string(s.batches) +
                              " op batches, " + std::to_string(s.indexes) + " index manifests, " +
                              std::to_string(s.thumbs) + " thumbnails, " + std::to_string(s.large) +
                              " large thumbnails, " + std::to_string(s.originals) + " originals, " +
                              std::to_string(s.parts) + " originals in part, " + std::to_string(s.heads) +
                              " sizes, " + formatMebibytes(s.bytes);
  if (result.isFine()) return head + ": all fine; read " + summary;
  std::string found;
  for (const auto& finding : result.findings) {
    if (!found.empty()) found += ", ";
    found += sync::healthFaultName(finding.fault) + " " + std::to_string(finding.count);
    if (finding.of > 0) found += " of " + std::to_string(finding.of);
  }
  return head + ", found: " + found + "; read " + summary;
}

void logHealthResult(const HealthResult& result) {
  if (result.isFine())
    ScopedLog("health").i(healthResultLine(result));
  else
    ScopedLog("health").w(healthResultLine(result));
}

}  // namespace ombrel::background
