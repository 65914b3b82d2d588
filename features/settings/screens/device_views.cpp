/*
 * Joins device rows, revocations and notes into DeviceView values, then derives the labels,
 * warnings, notices and detail paragraphs of a devices page from them. deviceViews comes first;
 * the other functions work on its result and keep no state. Functions that name a remover or
 * depend on this device's own standing need the whole list, because they look other devices up in
 * it. The current time is passed in where relative times are written.
 */
#include "features/settings/screens/device_views.h"

#include <QDateTime>
#include <algorithm>
#include <cctype>

#include "core/ui/date_format.h"
#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"
#include "core_base/src/base64.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/hlc.h"

namespace ombrel::settings {
namespace {

// The date is in the device's local time zone, so one timestamp can read as different days on two
// devices.
std::string dateOf(int64_t ms) {
  return formatDate(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
}

std::optional<int64_t> noteInt(const std::string& text) {
  return sync::db::parseDecimalInt(text);
}

// "a:b" with a < b gives b - a.
std::optional<int64_t> laterBatchesOf(const std::string& note) {
  // Exactly one colon is accepted: "12:15" gives 3, while "12", "1:2:3", "12:12" and "15:12" give
  // nothing.
  const size_t colon = note.find(':');
  if (colon == std::string::npos || note.find(':', colon + 1) != std::string::npos) return std::nullopt;
  const auto a = noteInt(note.substr(0, colon));
  const auto b = noteInt(note.substr(colon + 1));
  if (!a || !b || *a >= *b) return std::nullopt;
  // Both are 64-bit; a difference that would not fit is no count this page can trust.
  if (*a < 0 && *b > INT64_MAX + *a) return std::nullopt;
  // The check above cannot overflow itself, since it adds to INT64_MAX only when a is negative.
  // With a = -1 and b = INT64_MAX the limit is INT64_MAX - 1, so the note is dropped. With a at 0
  // or more, b - a is at most b and fits.
  return *b - *a;
}

// The result points into the given vector and holds only until that vector changes; null means no
// row has this id.
const DeviceView* viewById(const std::vector<DeviceView>& views, const std::string& id) {
  for (const auto& view : views)
    if (view.row.id() == id) return &view;
  return nullptr;
}

std::string joined(const std::vector<std::string>& parts, const std::string& glue) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += glue;
    out += part;
  }
  return out;
}

}  // namespace

const char* const kRemoveDeviceText =
    "Your devices stop taking anything it writes, and it cannot come back under this name. It can still read "
    "everything it already has, and what is added while its storage keys work. The next step is new storage "
    "keys, entered by hand on every device you keep.";

std::vector<DeviceView> deviceViews(const std::vector<sync::db::DeviceRow>& rows,
                                    const sync::RevocationState& state,
                                    const std::map<std::string, std::string>& notes,
                                    const std::optional<std::string>& selfId) {
  std::vector<DeviceView> views;
  views.reserve(rows.size());
  for (const auto& row : rows) {
    DeviceView view;
    view.row = row;
    // Either source is enough, so this device is recognised from its row even while selfId is
    // still loading.
    view.isSelf = row.isSelf() || (selfId && row.id() == *selfId);
    // Only revocations whose target has a row end up in a view; one for an unlisted device is left
    // out here.
    for (const auto& revocation : state.revocations())
      if (revocation.targetId == row.id()) view.revocations.push_back(revocation);
    // The order matters: the texts below take back() as the removal whose date they show.
    // Revocations that compare equal keep the order the state gave them.
    std::stable_sort(view.revocations.begin(), view.revocations.end(), sync::byHlc);
    // A removed device loses its "new" mark even if the note is still stored, so it raises no
    // new-device notice. The later-batches note below has no such condition.
    if (!state.isRevoked(row.id()))
      if (auto found = notes.find(kNewDeviceNote + row.id()); found != notes.end())
        view.newDeviceMs = noteInt(found->second);
    if (auto found = notes.find(kRevokedBeyondNote + row.id()); found != notes.end())
      view.laterBatches = laterBatchesOf(found->second);
    views.push_back(std::move(view));
  }
  return views;
}

bool devicesNeedLook(const std::vector<DeviceView>& views) {
  return std::any_of(views.begin(), views.end(), [](const DeviceView& view) {
    return view.newDeviceMs || (view.isSelf && !view.revocations.empty());
  });
}

int64_t activeDeviceCount(const std::vector<DeviceView>& views) {
  return std::count_if(views.begin(), views.end(), [](const DeviceView& v) { return v.revocations.empty(); });
}

// Null when no view is marked as this device, for instance before its id is known; callers must
// check. The pointer is into the given vector.
const DeviceView* selfView(const std::vector<DeviceView>& views) {
  for (const auto& view : views)
    if (view.isSelf) return &view;
  return nullptr;
}

std::string deviceLabel(const DeviceView& view) {
  return view.row.name().empty() ? "Unnamed device" : view.row.name();
}

std::string platformLabel(const std::string& platform) {
  static const std::map<std::string, std::string> labels{
      {"android", "Android"}, {"ios", "iOS"}, {"macos", "macOS"}, {"windows", "Windows"}, {"linux", "Linux"}};
  auto found = labels.find(platform);
  // An unlisted platform is shown as recorded: "freebsd" stays "freebsd".
  return found == labels.end() ? platform : found->second;
}

std::string platformIcon(const std::string& platform) {
  if (platform == "android" || platform == "ios") return "smartphone";
  if (platform == "macos" || platform == "windows" || platform == "linux") return "laptop";
  return "devices";
}

std::string revokerNames(const std::vector<sync::Revocation>& revocations,
                         const std::vector<DeviceView>& views) {
  std::vector<std::string> names;
  for (const auto& revocation : revocations) {
    const DeviceView* by = viewById(views, revocation.revokerId);
    std::string name = by ? (by->isSelf ? "this device" : deviceLabel(*by)) : "an unknown device";
    // Names are compared as shown, not by id. Two unknown revokers give a single "an unknown
    // device", and two devices that share a label are named once. Order follows the first
    // appearance.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return joined(names, " and ");
}

std::string revocationTime(const sync::Revocation& revocation) {
  const auto hlc = sync::Hlc::tryParse(revocation.hlc);
  // The fallback is worded to fit inside the callers' sentences, as in "Removed at an unknown time
  // by this device".
  if (!hlc) return "at an unknown time";
  return dateOf(hlc->wallMs());
}

std::optional<std::string> signingKeyFingerprint(const DeviceView& view) {
  if (!view.row.signKey() || view.row.signKey()->empty()) return std::nullopt;
  const auto key = base64Decode(*view.row.signKey());
  if (!key || key->empty()) return std::nullopt;
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // A key of fewer than 8 bytes gives a shorter fingerprint instead of a read past its end.
  const size_t n = std::min<size_t>(key->size(), 8);
  for (size_t i = 0; i < n; ++i) {
    // A space goes before bytes 2, 4 and 6, which groups the digits in fours: bytes 1A 2B 3C give
    // "1A2B 3C".
    if (i > 0 && i % 2 == 0) out += ' ';
    out += kHex[(*key)[i] >> 4];
    out += kHex[(*key)[i] & 0xF];
  }
  return out;
}

namespace {

// When the device was last active. This device is active now, whatever its record last said: the record
// is published about once a day, so its own time would read as hours old while the app runs.
int64_t lastSeenOf(const DeviceView& view, int64_t nowMs) {
  const int64_t recorded = view.row.lastSeenMs();
  // A recorded time below 1 is passed on even for this device, so the subtitle can still say there
  // is no record. Otherwise the later time wins: recorded 500 with nowMs 900 gives 900.
  return view.isSelf && recorded >= 1 ? std::max(recorded, nowMs) : recorded;
}

}  // namespace

std::string deviceRowSubtitle(const DeviceView& view, const std::vector<DeviceView>& views, int64_t nowMs) {
  // A removal replaces the whole subtitle; platform, last activity and refused batches appear only
  // for a device that is not removed.
  if (!view.revocations.empty())
    return "Removed " + revocationTime(view.revocations.back()) + " by " +
           revokerNames(view.revocations, views);
  std::vector<std::string> parts;
  if (!view.row.platform().empty()) parts.push_back(platformLabel(view.row.platform()));
  const int64_t seen = lastSeenOf(view, nowMs);
  parts.push_back(seen < 1 ? "no record yet" : "seen " + relativeTime(seen, nowMs));
  if (view.row.refusedBatches() > 0)
    parts.push_back(countLabel(view.row.refusedBatches(), "batch", std::string("batches")) + " refused");
  return joined(parts, ", ");
}

bool deviceRowWarns(const DeviceView& view) {
  return !view.revocations.empty() || view.row.refusedBatches() > 0;
}

// canRemove keeps its default of false, so this notice offers no removal.
std::optional<DeviceNotice> selfRemovedNotice(const std::vector<DeviceView>& views) {
  const DeviceView* self = selfView(views);
  if (!self || self->revocations.empty()) return std::nullopt;
  DeviceNotice notice;
  notice.id = self->row.id();
  notice.title = "This device was removed";
  notice.text = "Removed by " + revokerNames(self->revocations, views) + ", " +
                revocationTime(self->revocations.back()) +
                ". The other devices no longer take anything it changes. If you did not do this, follow the "
                "steps for a lost device on a device you trust, then sign out here and join again.";
  return notice;
}

std::vector<DeviceNotice> newDeviceNotices(const std::vector<DeviceView>& views) {
  const DeviceView* self = selfView(views);
  // Once this device is itself removed, the notices still appear but none offers a removal, since
  // the other devices no longer take its changes.
  const bool selfRemoved = self && !self->revocations.empty();
  std::vector<DeviceNotice> notices;
  for (const auto& view : views) {
    if (view.isSelf || !view.newDeviceMs) continue;
    DeviceNotice notice;
    notice.id = view.row.id();
    notice.title = "A new device joined: " + deviceLabel(view) + ", " + dateOf(*view.newDeviceMs);
    notice.text = "Not yours? Remove it.";
    notice.canRemove = !selfRemoved;
    notices.push_back(std::move(notice));
  }
  return notices;
}

DeviceDetails deviceDetails(const DeviceView& target, const std::vector<DeviceView>& views, int64_t nowMs) {
  const DeviceView* self = selfView(views);
  const bool selfRemoved = self && !self->revocations.empty();
  // Without a self view this is false, so a device can still be offered for removal while this
  // device is unknown.
  const bool removedByThis =
      std::any_of(target.revocations.begin(), target.revocations.end(),
                  [&](const sync::Revocation& r) { return self && r.revokerId == self->row.id(); });
  DeviceDetails details;
  details.title = deviceLabel(target);
  // A removal by another device does not rule out one from here. If only device B removed the
  // target, canRemove stays true and the label becomes "Remove it here too"; once this device has
  // removed it as well, the offer goes.
  details.canRemove = !selfRemoved && !removedByThis;
  auto& out = details.paragraphs;

  std::vector<std::string> facts;
  if (!target.row.platform().empty()) facts.push_back(platformLabel(target.row.platform()));
  // The device's own joining date is preferred; the date this device first saw it stands in when
  // the record has none. With neither, the fact is left out.
  if (target.row.createdMs() >= 1)
    facts.push_back("joined " + dateOf(target.row.createdMs()));
  else if (target.row.firstSeenMs() > 0)
    facts.push_back("first seen here " + dateOf(target.row.firstSeenMs()));
  if (const int64_t seen = lastSeenOf(target, nowMs); seen > 0)
    facts.push_back("last seen " + relativeTime(seen, nowMs));
  if (facts.empty()) {
    out.push_back("It has written changes but no device record.");
  } else {
    std::string text = joined(facts, ", ");
    // Indexing the first character is valid because facts is not empty and none of its entries is
    // an empty string. The cast is needed because toupper is undefined for negative char values.
    // "joined" becomes "Joined" when no platform precedes it.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    out.push_back(text + ".");
  }

  if (auto fingerprint = signingKeyFingerprint(target))
    out.push_back("Signing key " + *fingerprint + ". Every device that shows this one should show the same.");
  else
    out.push_back(
        "No signing key. Its changes are taken unsigned, as from a version of the app from before keys.");
  if (target.row.refusedBatches() > 0)
    out.push_back(countLabel(target.row.refusedBatches(), "batch", std::string("batches")) +
                  " under its name were left out: not signed with its key.");
  if (target.row.refusedRecords() > 0)
    out.push_back("A device record under its name came with another key or none, and was left out.");
  if (!target.revocations.empty())
    out.push_back(
        "Removed by " + revokerNames(target.revocations, views) + ", " +
        revocationTime(target.revocations.back()) +
        ". Its changes up to then stay. Nothing it writes later is taken, and it cannot come back under "
        "this name.");
  if (target.laterBatches)
    out.push_back("This device had already taken " +
                  countLabel(*target.laterBatches, "later batch", std::string("later batches")) +
                  " from it before it heard of the removal. They stay here; other devices do not have them.");
  // The reverse lookup: views whose revocations name the target as revoker. It can only list
  // devices that have a row.
  std::vector<std::string> removed;
  for (const auto& view : views)
    if (std::any_of(view.revocations.begin(), view.revocations.end(),
                    [&](const sync::Revocation& r) { return r.revokerId == target.row.id(); }))
      removed.push_back(deviceLabel(view));
  if (!removed.empty()) out.push_back("It removed " + joined(removed, ", ") + ".");
  // Shown only when the target was removed, had removed others, and can still be removed from
  // here.
  if (!target.revocations.empty() && !removed.empty() && details.canRemove)
    out.push_back(
        "Removing it from here too keeps what it removed in the library, when this device had not taken that "
        "removal.");
  // The label stays empty when no removal is offered, so canRemove must be read first.
  if (details.canRemove)
    details.removeLabel = target.revocations.empty() ? "Remove for good" : "Remove it here too";
  return details;
}

std::string removeDeviceTitle(const DeviceView& target) {
  return "Remove " + deviceLabel(target) + " for good?";
}

}  // namespace ombrel::settings
