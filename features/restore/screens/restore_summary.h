#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/oplog/restore_plan.h"
#include "features/restore/controller/restore_controller.h"

namespace ombrel::restore {

// One planning run's outcome for the form.
struct RestoreSummary {
  sync::RestorePlan plan;
  int64_t thereCount = 0;
  int64_t thereBytes = 0;
  std::optional<int64_t> freeBytes;
};

inline constexpr int64_t kRestoreSpareBytes = 250'000'000;
inline constexpr int64_t kRestoreItemAllowance = 4'096;

// "1 file", "1,204 files".
std::string restoreFilesText(int64_t count);
// The plan's bytes and a 4,096-byte allowance per item not there yet, less what is there; never overflows.
int64_t restoreNeededBytes(const RestoreSummary& summary);
// Unknown free space fits; else free space of at least the need and the spare margin.
bool restoreFits(const RestoreSummary& summary);

struct RestoreLine {
  std::string text;
  bool title = false;
  bool error = false;
  bool operator==(const RestoreLine&) const = default;
};
std::vector<RestoreLine> restoreSummaryLines(const RestoreSummary& summary, bool folderChosen);

// The job view's texts, from the controller's view.
struct RestoreJobTexts {
  std::string title;
  std::string path;
  double progress = 0;
  bool muted = false;
  std::string detail;
  std::string failedLine;
  std::string stopText;
  bool stopIsError = false;
  std::vector<std::string> notes;
  // "cancel", "resume", "retry", "show", "done", in order.
  std::vector<std::string> buttons;
  std::string retryLabel;
};
RestoreJobTexts restoreJobTexts(const RestoreView& view);

}  // namespace ombrel::restore
