#pragma once

// The sentences the library check's views and its notification put a result in. `place` is the home's
// word for where the library is kept ("bucket", "folder", see homeStoreWord).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/background/headless/drain_report.h"
#include "features/background/health/health_result.h"

namespace ombrel::background {

// A device's name by its id; none when the device is unknown or has no name.
using DeviceNames = std::function<std::optional<std::string>(const std::string& deviceId)>;

// A sorted copy: the faults that matter most to the person first.
std::vector<HealthFinding> sortFindings(const std::vector<HealthFinding>& findings);
std::string describeHealthFinding(const HealthFinding& finding, const std::string& place,
                                  const DeviceNames& names = nullptr);
// "Read the newest snapshot, 3 batches of changes and 48 thumbnails, 1.2 MB in all."; empty when nothing
// was read.
std::string describeSampled(const HealthSampled& sampled);
FinalNote healthFinalNote(const HealthResult& result, const std::string& place);
// "Bucket check", "Folder check": the check's name, capitalised to stand as a title.
std::string healthCheckTitle(const std::string& place);

}  // namespace ombrel::background
