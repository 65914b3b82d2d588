#pragma once

// What the Clean up page says: how much this device could free, and one value per tool it leads to. Each
// figure is none while it is still unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/cleanup/check/check_texts.h"

namespace ombrel::cleanup {

struct HubFolder {
  std::string id;
  std::string name;
  std::optional<int64_t> freeable;
};

struct HubFacts {
  bool onPhone = false;
  std::optional<int64_t> removedCount;
  std::optional<int64_t> removedBytes;
  // The phone's backed-up bytes, or the watched folders' total on a computer.
  std::optional<int64_t> freeableBytes;
  std::optional<int64_t> phoneCount;
  CheckPhase checkPhase = CheckPhase::idle;
  int64_t checkDone = 0;
  int64_t checkTotal = 0;
  int64_t safeCount = 0;
  int64_t safeBytes = 0;
  std::vector<HubFolder> folders;
  std::optional<int64_t> nearGroups;
  std::optional<int64_t> nearBytes;
  std::optional<int64_t> largestFile;
};

struct HubSummary {
  enum class Form { looking, total, nothing };
  Form form = Form::looking;
  std::string headline;
  std::vector<ShareSegment> segments;
  std::optional<std::string> line;
};
HubSummary hubSummary(const HubFacts& facts);

std::optional<std::string> removedValue(const HubFacts& facts);
std::optional<std::string> phoneValue(const HubFacts& facts);
std::optional<std::string> checkFilesValue(const HubFacts& facts);
std::optional<std::string> folderValue(const std::optional<int64_t>& freeable);
std::optional<std::string> nearValue(const HubFacts& facts);
std::optional<std::string> largestValue(const HubFacts& facts);
// The settings row's line while removed files are still here; none otherwise.
std::optional<std::string> cleanupRowSubtitle(const std::optional<int64_t>& removedHere);

}  // namespace ombrel::cleanup
