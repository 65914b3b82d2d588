#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/revocations.h"

namespace ombrel::settings {

// One device of the library as the devices page shows it: its record, whether it is this device, the
// revocations that removed it, and this device's notes about it.
struct DeviceView {
  sync::db::DeviceRow row{sync::db::DeviceRow::Fields{}};
  bool isSelf = false;
  std::vector<sync::Revocation> revocations;  // by clock value; empty while not removed
  std::optional<int64_t> newDeviceMs;         // first seen after a removal; never for a removed device
  std::optional<int64_t> laterBatches;        // batches taken beyond the removal's cut-off
};

inline constexpr const char* kNewDeviceNote = "newDevice:";
inline constexpr const char* kRevokedBeyondNote = "revokedBeyond:";

// The rows in their order joined with the state and the notes; `selfId` may still be loading.
std::vector<DeviceView> deviceViews(const std::vector<sync::db::DeviceRow>& rows,
                                    const sync::RevocationState& state,
                                    const std::map<std::string, std::string>& notes,
                                    const std::optional<std::string>& selfId);
// Something on the page asks for a look: a new device, or this device removed.
bool devicesNeedLook(const std::vector<DeviceView>& views);
// Devices not removed: what the settings row counts.
int64_t activeDeviceCount(const std::vector<DeviceView>& views);
const DeviceView* selfView(const std::vector<DeviceView>& views);

std::string deviceLabel(const DeviceView& view);
std::string platformLabel(const std::string& platform);
// The icon name: a phone, a laptop or a generic device.
std::string platformIcon(const std::string& platform);
// "this device and Kitchen laptop"; unknown revokers read "an unknown device"; each name once.
std::string revokerNames(const std::vector<sync::Revocation>& revocations,
                         const std::vector<DeviceView>& views);
// The revocation's wall-clock date, or "at an unknown time".
std::string revocationTime(const sync::Revocation& revocation);
// "1A2B 3C4D 5E6F 7A8B" from the first 8 bytes of the signing key; none without a key that decodes.
std::optional<std::string> signingKeyFingerprint(const DeviceView& view);

// A row's subtitle and whether it reads as a warning.
std::string deviceRowSubtitle(const DeviceView& view, const std::vector<DeviceView>& views, int64_t nowMs);
bool deviceRowWarns(const DeviceView& view);

struct DeviceNotice {
  std::string id;  // the device the notice is about
  std::string title;
  std::string text;
  bool canRemove = false;
};
// The notice of this device's own removal, when it was removed.
std::optional<DeviceNotice> selfRemovedNotice(const std::vector<DeviceView>& views);
// One notice per other device that joined after a removal, in list order.
std::vector<DeviceNotice> newDeviceNotices(const std::vector<DeviceView>& views);

// What the details dialog of another device says, and whether it offers a removal.
struct DeviceDetails {
  std::string title;
  std::vector<std::string> paragraphs;
  bool canRemove = false;
  std::string removeLabel;
};
DeviceDetails deviceDetails(const DeviceView& target, const std::vector<DeviceView>& views, int64_t nowMs);

// The removal's confirmation text.
std::string removeDeviceTitle(const DeviceView& target);
extern const char* const kRemoveDeviceText;

}  // namespace ombrel::settings
