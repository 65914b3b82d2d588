#pragma once

// What the settings row and the activity page's section show of the sync service's status: plain values
// made from the status, so that the views only draw them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/sync/rules/sync_status.h"

namespace ombrel {

// Turns a round's `lastError` into a sentence for the person.
using SyncProblemWords = std::function<std::string(const std::string& lastError)>;
// A device's name among the library's devices; none when it is not there.
using SyncDeviceName = std::function<std::optional<std::string>(const std::string& deviceId)>;

// One sentence for any error, for as long as no better one is given: the error text itself comes from the
// store and is never shown as it stands.
std::string plainSyncProblem(const std::string& lastError);

enum class SyncRowTap { none, sync, open };

struct SyncRowLook {
  // "unavailable", "idle" or "running": a change of kind cross-fades the row.
  std::string kind;
  std::string title;
  int titleLines = 1;
  std::string icon;
  bool iconError = false;
  bool iconPrimary = false;
  std::string subtitle;
  // 0: no limit.
  int subtitleLines = 0;
  bool subtitleError = false;
  bool subtitleSelectable = false;
  std::string value;
  std::optional<double> fraction;
  SyncRowTap tap = SyncRowTap::none;
  bool operator==(const SyncRowLook&) const = default;
};

// `streamFailure`: the sentence of a status stream that failed.
SyncRowLook syncRowLook(const std::optional<SyncStatus>& status,
                        const std::optional<std::string>& streamFailure, int64_t nowMs,
                        const SyncProblemWords& problem);

struct SyncDeviceLine {
  std::string name;
  std::string batches;
  bool operator==(const SyncDeviceLine&) const = default;
};

struct SyncDetailsLook {
  // Nothing shows before the first status.
  bool shown = false;
  bool running = false;
  std::string statusLine;
  // Changes with (running, failed): the status line cross-fades then.
  std::string statusKey;
  std::string resumedNote;
  std::optional<double> fraction;
  std::vector<std::string> smallLines;
  std::vector<SyncDeviceLine> devices;
  std::string problem;
  bool offerSyncNow = false;
  bool operator==(const SyncDetailsLook&) const = default;
};

SyncDetailsLook syncDetailsLook(const std::optional<SyncStatus>& status, int64_t nowMs,
                                const SyncProblemWords& problem, const SyncDeviceName& deviceName);

}  // namespace ombrel
