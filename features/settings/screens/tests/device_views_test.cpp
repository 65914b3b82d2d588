/*
 * Tests the functions that turn stored device records into what the device page says.
 * deviceViews() joins rows, resolved revocations and the key-value notes into one view per device;
 * labels, subtitles, notices and detail paragraphs are then derived from those views and a given
 * current time. The functions are pure, so each test builds its rows by hand and compares texts.
 * Some texts need the whole list of views, because they name the other devices.
 */
#include "features/settings/screens/device_views.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "core/ui/date_format.h"
#include "core_base/src/base64.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::settings::device_views_test {

using sync::Revocation;
using sync::RevocationState;
using sync::db::DeviceRow;

constexpr int64_t kNow = 1'760'000'000'000;  // mid-October 2025
constexpr int64_t kDay = 86'400'000;

// Fills just the fields most tests need. The default last-seen time of 0 is read as a device
// without a record yet, not as a date.
DeviceRow deviceRow(std::string id, std::string name, std::string platform = "linux", int64_t lastSeen = 0) {
  DeviceRow::Fields f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.platform = std::move(platform);
  f.lastSeenMs = lastSeen;
  return DeviceRow(std::move(f));
}

DeviceRow withFields(const DeviceRow& row, DeviceRow::Changes changes) {
  return row.copyWith(changes);
}

// A held revocation of `target` by `by`, stamped on day `wallMs`.
Revocation revoked(std::string target, std::string by, std::string hlc = "01760000000000-0000-x") {
  // The part of the stamp before the first dash is the wall time in milliseconds: "01760000000000"
  // gives the day of 1'760'000'000'000. A text that does not follow this form makes the time
  // unknown.
  return Revocation{std::move(target), std::move(by), std::move(hlc), 3, 1, std::nullopt, std::nullopt};
}

// Builds expected dates with the app's own formatter, so the tests do not depend on how a date is
// written.
std::string dayText(int64_t ms) {
  return formatDate(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
}

class DeviceViews : public ::testing::Test {
 protected:
  // Pins the zone for the length of each test, since the same instant can fall on different days
  // in different zones.
  testing::ScopedTimeZone zone_{"UTC"};
};

TEST_F(DeviceViews, JoinsTheRowsWithRemovalsAndNotes) {
  const std::vector<DeviceRow> rows{deviceRow("self", "Desk"), deviceRow("b", "Phone", "android"),
                                    deviceRow("c", "Old laptop"), deviceRow("d", "")};
  const auto state = RevocationState::resolve({revoked("c", "self")});
  // Good and bad notes are mixed on purpose. For c, "7:12" gives 12 - 7 = 5 later batches, and its
  // new-device note is ignored because it was removed. For b, "9:3" runs backwards and gives
  // nothing. For d, "soon" and "x:12" are not numbers and are skipped without disturbing the rest.
  const std::map<std::string, std::string> notes{
      {"newDevice:b", "1750000000000"}, {"newDevice:c", "1750000000000"}, {"newDevice:d", "soon"},
      {"revokedBeyond:c", "7:12"},      {"revokedBeyond:b", "9:3"},       {"revokedBeyond:d", "x:12"}};
  const auto views = deviceViews(rows, state, notes, std::string("self"));
  ASSERT_EQ(views.size(), 4u);
  EXPECT_TRUE(views[0].isSelf);
  EXPECT_FALSE(views[1].isSelf);
  EXPECT_EQ(views[1].newDeviceMs, 1'750'000'000'000);
  EXPECT_EQ(views[2].newDeviceMs, std::nullopt) << "a removed device is never new";
  EXPECT_EQ(views[2].revocations.size(), 1u);
  EXPECT_EQ(views[2].laterBatches, 5);
  EXPECT_EQ(views[1].laterBatches, std::nullopt);
  EXPECT_EQ(views[3].laterBatches, std::nullopt);
  EXPECT_EQ(views[3].newDeviceMs, std::nullopt);
  EXPECT_EQ(deviceLabel(views[3]), "Unnamed device");
  // Four devices less the removed c; this device counts as active.
  EXPECT_EQ(activeDeviceCount(views), 3);
  EXPECT_TRUE(devicesNeedLook(views));
  // With the notes gone there is nothing to look at: a removal this device made itself is no
  // reason.
  EXPECT_FALSE(devicesNeedLook(deviceViews(rows, state, {}, std::string("self"))));
  // The record's own flag counts while this device's id is still loading.
  auto selfRow = withFields(rows[0], {.isSelf = true});
  EXPECT_TRUE(deviceViews({selfRow}, RevocationState::empty(), {}, std::nullopt)[0].isSelf);
}

TEST_F(DeviceViews, RevokedBeyondNotes) {
  // A count comes out only when the second number is larger: "7:7" and "9:3" give none, nor does a
  // third part. In the last row both numbers fit into 64 bits but their difference does not, so it
  // must be dropped rather than wrap around.
  const struct {
    const char* value;
    std::optional<int64_t> later;
  } cases[] = {{"7:12", 5},
               {"7:7", std::nullopt},
               {"9:3", std::nullopt},
               {"x:12", std::nullopt},
               {"7:12:1", std::nullopt},
               {"", std::nullopt},
               {"-9223372036854775807:9223372036854775807", std::nullopt}};
  for (const auto& c : cases) {
    // No revocation is held here, and "7:12" still gives 5: the count depends on the note alone.
    const auto views = deviceViews({deviceRow("b", "B")}, RevocationState::empty(),
                                   {{"revokedBeyond:b", c.value}}, std::nullopt);
    EXPECT_EQ(views[0].laterBatches, c.later) << c.value;
  }
}

TEST_F(DeviceViews, Labels) {
  // A platform that is not known is shown under its own name with the general icon, and an empty
  // one stays empty.
  const struct {
    const char* platform;
    const char* label;
    const char* icon;
  } cases[] = {{"android", "Android", "smartphone"},
               {"ios", "iOS", "smartphone"},
               {"macos", "macOS", "laptop"},
               {"windows", "Windows", "laptop"},
               {"linux", "Linux", "laptop"},
               {"plan9", "plan9", "devices"},
               {"", "", "devices"}};
  for (const auto& c : cases) {
    EXPECT_EQ(platformLabel(c.platform), c.label);
    EXPECT_EQ(platformIcon(c.platform), c.icon);
  }
}

TEST_F(DeviceViews, RevokerNamesAndTimes) {
  const std::vector<DeviceRow> rows{deviceRow("self", "Desk"), deviceRow("b", "Phone")};
  auto views = deviceViews(rows, RevocationState::empty(), {}, std::string("self"));
  // Device b appears twice with different stamps and must be named once; zz has no row and becomes
  // "an unknown device".
  const std::vector<Revocation> list{revoked("self", "b"), revoked("self", "zz"), revoked("self", "b", "h2")};
  EXPECT_EQ(revokerNames(list, views), "Phone and an unknown device");
  // This device is called "this device", not by its name, Desk.
  EXPECT_EQ(revokerNames({revoked("b", "self")}, views), "this device");
  EXPECT_EQ(revocationTime(revoked("b", "self", "not a clock")), "at an unknown time");
  EXPECT_EQ(revocationTime(revoked("b", "self", "01760000000000-0000-x")), dayText(1'760'000'000'000));
}

TEST_F(DeviceViews, Fingerprints) {
  Bytes key(32);
  // Counts up in steps of 0x11 so that each shown byte is different: 1A, 2B, 3C, 4D, 5E, 6F, 80,
  // 91. From the fifteenth byte on the sum passes 255 and the cast keeps the low byte.
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = uint8_t(0x1A + i * 0x11);
  // The first eight bytes are shown in pairs, so the full key gives four groups. A shorter key
  // shows what it has: three bytes give "ABCD EF". Text that is absent, empty or not base64 gives
  // no fingerprint.
  const struct {
    std::optional<std::string> stored;
    std::optional<std::string> shown;
  } cases[] = {{base64Encode(key), std::string("1A2B 3C4D 5E6F 8091")},
               {std::nullopt, std::nullopt},
               {std::string(""), std::nullopt},
               {std::string("not base64!"), std::nullopt},
               {base64Encode(Bytes{0xAB, 0xCD, 0xEF}), std::string("ABCD EF")}};
  for (const auto& c : cases) {
    DeviceView view;
    view.row = withFields(deviceRow("b", "B"), {.signKey = c.stored});
    EXPECT_EQ(signingKeyFingerprint(view), c.shown) << c.stored.value_or("(none)");
  }
}

TEST_F(DeviceViews, RowSubtitles) {
  const auto self = deviceRow("self", "Desk");
  // For the removed row the subtitle is left empty and the expected text is built in the loop, as
  // it contains a formatted day. The refused batches also cover singular and plural, and a record
  // 10 ms old reads as "just now".
  const struct {
    DeviceRow row;
    bool removed;
    const char* subtitle;
    bool warns;
  } cases[] = {
      {deviceRow("b", "B", "android", kNow - 5 * 60'000), false, "Android, seen 5 min ago", false},
      {deviceRow("b", "B", "", 0), false, "no record yet", false},
      {withFields(deviceRow("b", "B", "ios", kNow - 3 * kDay), {.refusedBatches = 2}), false,
       "iOS, seen 3 days ago, 2 batches refused", true},
      {withFields(deviceRow("b", "B", "linux", kNow - 10), {.refusedBatches = 1}), false,
       "Linux, seen just now, 1 batch refused", true},
      {deviceRow("b", "B", "linux", kNow), true, "", true},
  };
  for (const auto& c : cases) {
    const auto state =
        c.removed ? RevocationState::resolve({revoked("b", "self")}) : RevocationState::empty();
    const auto views = deviceViews({self, c.row}, state, {}, std::string("self"));
    const std::string expected =
        c.removed ? "Removed " + dayText(1'760'000'000'000) + " by this device" : std::string(c.subtitle);
    // The view at index 1 is the row under test, as this device is put first.
    EXPECT_EQ(deviceRowSubtitle(views[1], views, kNow), expected);
    EXPECT_EQ(deviceRowWarns(views[1]), c.warns);
  }
}

// This device is running while its page is open: it reads as seen now, however old the record it last
// published; another device reads by its record's time.
TEST_F(DeviceViews, ThisDeviceReadsAsSeenNowWhileItsRecordAges) {
  // The third row sets the limit of the rule: a time of 0 is still "no record yet", even for this
  // device.
  const struct {
    const char* id;
    int64_t lastSeen;
    const char* subtitle;
    const char* details;
  } cases[] = {
      {"self", kNow - 29 * 60'000, "Linux, seen just now", "Linux, last seen just now."},
      {"self", kNow - 3 * kDay, "Linux, seen just now", "Linux, last seen just now."},
      {"self", 0, "Linux, no record yet", "Linux."},
      {"b", kNow - 29 * 60'000, "Linux, seen 29 min ago", "Linux, last seen 29 min ago."},
  };
  for (const auto& c : cases) {
    // The device not under test gets the current time, so just one record is old in each case.
    const std::vector<DeviceRow> rows{
        deviceRow("self", "Desk", "linux", c.id == std::string("self") ? c.lastSeen : kNow),
        deviceRow("b", "Phone", "linux", c.id == std::string("b") ? c.lastSeen : kNow)};
    const auto views = deviceViews(rows, RevocationState::empty(), {}, std::string("self"));
    const auto& view = views[c.id == std::string("self") ? 0 : 1];
    // Makes sure the index picked above belongs to the intended device before its texts are
    // compared.
    ASSERT_EQ(view.row.id(), c.id);
    EXPECT_EQ(deviceRowSubtitle(view, views, kNow), c.subtitle) << c.id << " " << c.lastSeen;
    EXPECT_EQ(deviceDetails(view, views, kNow).paragraphs.front(), c.details) << c.id << " " << c.lastSeen;
  }
}

TEST_F(DeviceViews, NoticesFollowWhoIsRemoved) {
  const std::vector<DeviceRow> rows{deviceRow("self", "Desk"), deviceRow("b", "Phone"), deviceRow("c", "")};
  const std::map<std::string, std::string> notes{{"newDevice:c", "1750000000000"}};
  // Nobody is removed here, so the page shows one notice, about the new device c, and offers to
  // remove it.
  auto fine = deviceViews(rows, RevocationState::empty(), notes, std::string("self"));
  EXPECT_FALSE(selfRemovedNotice(fine));
  auto notices = newDeviceNotices(fine);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "A new device joined: Unnamed device, " + dayText(1'750'000'000'000));
  EXPECT_EQ(notices[0].text, "Not yours? Remove it.");
  EXPECT_TRUE(notices[0].canRemove);

  auto removed =
      deviceViews(rows, RevocationState::resolve({revoked("self", "b"), revoked("self", "q", "02")}), notes,
                  std::string("self"));
  // Two devices removed this one. The stamp "02" is not a readable time, and the notice names both
  // but gives the time as unknown, although the other stamp is readable.
  auto own = selfRemovedNotice(removed);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->title, "This device was removed");
  EXPECT_TRUE(own->text.starts_with("Removed by Phone and an unknown device, at an unknown time. The other"))
      << own->text;
  // The notice about c stays after this device's own removal, but without the offer to remove.
  ASSERT_EQ(newDeviceNotices(removed).size(), 1u);
  EXPECT_FALSE(newDeviceNotices(removed)[0].canRemove) << "a removed device offers only \"It is mine\"";
  // The same holds in the details of another device: a removed device cannot remove others.
  EXPECT_FALSE(deviceDetails(removed[1], removed, kNow).canRemove);
}

TEST_F(DeviceViews, DetailsParagraphs) {
  // Equal bytes make the expected fingerprint easy to see: 0101 four times.
  Bytes key(32, 0x01);
  auto target = withFields(deviceRow("b", "Phone", "macos", kNow - 2 * kDay), {.createdMs = 1'700'000'000'000,
                                                                               .signKey = base64Encode(key),
                                                                               .refusedBatches = 3,
                                                                               .refusedRecords = 1});
  const std::vector<DeviceRow> rows{deviceRow("self", "Desk"), target, deviceRow("c", "Tablet")};
  // Devices b and c removed each other, so one page shows both "Removed by Tablet" and "It removed
  // Tablet", along with the closing paragraph on what a removal from here would keep. The note
  // "7:12" again stands for 5 later batches.
  const auto state =
      RevocationState::resolve({revoked("b", "c"), revoked("c", "b", "01750000000000-0000-y")});
  auto views = deviceViews(rows, state, {{"revokedBeyond:b", "7:12"}}, std::string("self"));
  auto details = deviceDetails(views[1], views, kNow);
  EXPECT_EQ(details.title, "Phone");
  // The order of the paragraphs is part of the check. A platform name that opens a sentence gets a
  // capital, so "macOS" becomes "MacOS".
  const std::vector<std::string> expected{
      "MacOS, joined " + dayText(1'700'000'000'000) + ", last seen 2 days ago.",
      "Signing key 0101 0101 0101 0101. Every device that shows this one should show the same.",
      "3 batches under its name were left out: not signed with its key.",
      "A device record under its name came with another key or none, and was left out.",
      "Removed by Tablet, " + dayText(1'760'000'000'000) +
          ". Its changes up to then stay. Nothing it writes later is taken, and it cannot come back under "
          "this "
          "name.",
      "This device had already taken 5 later batches from it before it heard of the removal. They stay here; "
      "other devices do not have them.",
      "It removed Tablet.",
      "Removing it from here too keeps what it removed in the library, when this device had not taken that "
      "removal."};
  EXPECT_EQ(details.paragraphs, expected);
  // Another device's removal does not settle it for this one: removing stays possible, under a
  // label that says so.
  EXPECT_TRUE(details.canRemove);
  EXPECT_EQ(details.removeLabel, "Remove it here too");

  // Nothing known but its writes; removed by this device, so nothing more to remove.
  auto bare = deviceViews({deviceRow("self", "Desk"), deviceRow("b", "", "", 0)},
                          RevocationState::resolve({revoked("b", "self")}), {}, std::string("self"));
  auto plain = deviceDetails(bare[1], bare, kNow);
  EXPECT_EQ(plain.paragraphs.front(), "It has written changes but no device record.");
  EXPECT_EQ(plain.paragraphs[1],
            "No signing key. Its changes are taken unsigned, as from a version of the app from before keys.");
  // With this device's own removal in place the button goes, and its label is empty.
  EXPECT_FALSE(plain.canRemove);
  EXPECT_EQ(plain.removeLabel, "");

  // There is no creation time, so the text falls back to when this device first saw it, and says
  // "first seen here" instead of "joined".
  auto firstSeen = withFields(deviceRow("b", "B", "ios", 0), {.firstSeenMs = 1'700'000'000'000});
  auto fresh =
      deviceViews({deviceRow("self", "Desk"), firstSeen}, RevocationState::empty(), {}, std::string("self"));
  auto once = deviceDetails(fresh[1], fresh, kNow);
  EXPECT_EQ(once.paragraphs.front(), "IOS, first seen here " + dayText(1'700'000'000'000) + ".");
  // Nobody has removed this device yet, so the label differs from the "here too" used above.
  EXPECT_EQ(once.removeLabel, "Remove for good");
  EXPECT_EQ(removeDeviceTitle(fresh[1]), "Remove B for good?");
}

}  // namespace ombrel::settings::device_views_test
