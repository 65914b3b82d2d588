/*
 * Checks how people and scan progress become the chips, titles and lines that the screens show.
 * Small builders make index entries, face rows and scan states in memory, and the tests pass them
 * straight to the functions that work out the texts. The time estimate gets its clock as a number,
 * so nothing waits for real time. Most cases sit where two rules meet, such as a finished count in
 * a paused scan, because there the order of the rules decides the result.
 */
#include "features/people/screens/people_texts.h"
#include "core_sync/src/db/tables/faces_g.h"

#include <gtest/gtest.h>

namespace ombrel::people::texts_test {

using sync::db::FaceScanCounts;

// A missing name and an empty one are different inputs, which is why the name is optional. File
// ids run "f0", "f1" and so on, and their number gives the count in a label.
PersonEntry entry(const std::string& key, std::optional<std::string> name, bool hidden = false,
                  size_t files = 1) {
  PersonEntry person;
  person.key = key;
  person.name = std::move(name);
  person.hidden = hidden;
  for (size_t i = 0; i < files; ++i)
    person.fileIds.push_back("f" + std::to_string(i));
  return person;
}

// Rows differ only in their id. The box values are all different, so a mixed-up field would show:
// the width is the 0.3 checked below.
sync::db::FaceRow faceRow(const std::string& id) {
  return sync::db::FaceRow(
      sync::db::FaceRow::Fields{id, "photo", 1, 0.1, 0.2, 0.3, 0.4, 0.9, Bytes{}, std::nullopt});
}

TEST(PeopleInPhoto, ListsTheShownPeopleOfThePhotoInFaceOrder) {
  auto withFace = [](PersonEntry person, const std::string& faceId) {
    person.faces.push_back(FaceListRow{faceId, "photo", std::nullopt, 0.9, 0.1, 0.2, 0.3, 0.4});
    return person;
  };
  // f/nobody and f/4 are in no entry.
  PeopleIndex index({withFace(entry("p:shown", "Ada"), "f/1"),
                     withFace(entry("p:hidden", "Grace", true), "f/2"),
                     withFace(entry("c:7", std::nullopt), "f/3")});
  // The order of the rows decides, not that of the index: f/3 comes out first although its person
  // is the last entry. f/2 belongs to a hidden person and is dropped like the two ids without an
  // entry.
  auto chips = peopleInPhoto(
      index, {faceRow("f/3"), faceRow("f/2"), faceRow("f/nobody"), faceRow("f/1"), faceRow("f/4")});
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].face.id, "f/3");
  EXPECT_EQ(chipName(*chips[0].person), "Unnamed");
  EXPECT_EQ(chips[1].person->key, "p:shown");
  EXPECT_DOUBLE_EQ(chips[1].face.w, 0.3);
  EXPECT_TRUE(peopleInPhoto(index, {}).empty());
}

TEST(PeopleSearchStrip, OffersShownNamedPeopleWhoseNameHoldsTheText) {
  // p:3 is hidden, p:4 has no name and p:5 an empty one, so each is left out for a reason of its
  // own.
  PeopleIndex index({entry("p:1", "Ada Lovelace", false, 1234), entry("p:2", "Grace"),
                     entry("p:3", "Adam", true), entry("p:4", std::nullopt), entry("p:5", ""),
                     entry("p:6", "Madame")});
  auto keys = [&](const std::string& text) {
    std::vector<std::string> out;
    for (const auto* person : searchStripPeople(index, text))
      out.push_back(person->key);
    return out;
  };
  EXPECT_EQ(keys("  AD "), (std::vector<std::string>{"p:1", "p:6"}));
  // Blank text finds nobody, although an empty string is contained in every name.
  EXPECT_EQ(keys("   "), std::vector<std::string>{});
  EXPECT_EQ(keys("zz"), std::vector<std::string>{});
  EXPECT_EQ(searchStripLabel(*index.byKey("p:1")), "Ada Lovelace  1,234");
}

// The counts are files scanned, files in total and faces found: {3, 1200, 2} reads "3 of 1,200
// items · 2 faces".
ScanState state(ScanPhase phase, FaceScanCounts counts, std::optional<std::string> message = std::nullopt,
                int64_t skipped = 0) {
  return ScanState{phase, std::move(message), counts, skipped};
}

// Whether the banner shows is separate from its texts: the last two rows are hidden and still have
// a title and subtitle. Skipped files count as done, so 3 scanned and 1 skipped of 4 hide it.
TEST(FaceScanBanner, ShowsWhatThePhaseAsksAndGoesOnceEveryFileIsDone) {
  struct Case {
    const char* what;
    ScanState state;
    bool shown;
    std::string title;
    std::optional<std::string> subtitle;
    ScanControl control;
  } cases[] = {
      {"scanning", state(ScanPhase::scanning, {3, 1200, 2}), true, "Finding faces",
       "3 of 1,200 items · 2 faces", ScanControl::pause},
      {"one face", state(ScanPhase::starting, {0, 1, 1}), true, "Finding faces", "0 of 1 item · 1 face",
       ScanControl::pause},
      {"regrouping", state(ScanPhase::scanning, {5, 5, 9}, "Regrouping faces"), true, "Regrouping faces",
       "Names and corrections stay. Nothing is uploaded.", ScanControl::pause},
      {"waiting", state(ScanPhase::paused, {1, 4, 0}, "Waiting for the charger"), true,
       "Waiting for the charger", "1 of 4 items", ScanControl::pause},
      {"paused without reason", state(ScanPhase::paused, {1, 4, 0}), true, "Waiting", "1 of 4 items",
       ScanControl::pause},
      {"off", state(ScanPhase::off, {1, 4, 0}), true, "Paused", "1 of 4 items", ScanControl::resume},
      {"failed", state(ScanPhase::failed, {0, 0, 0}), true, "Face scanning stopped", std::nullopt,
       ScanControl::retry},
      {"done with skips", state(ScanPhase::idle, {3, 4, 1}, std::nullopt, 1), false, "Finding faces",
       "3 of 4 items · 1 face", ScanControl::pause},
      {"nothing to scan", state(ScanPhase::scanning, {0, 0, 0}), false, "Finding faces", "0 of 0 items",
       ScanControl::pause},
  };
  for (const auto& c : cases) {
    auto panel = scanPanel(c.state, std::nullopt);
    EXPECT_EQ(panel.shown, c.shown) << c.what;
    EXPECT_EQ(panel.title, c.title) << c.what;
    EXPECT_EQ(panel.subtitle, c.subtitle) << c.what;
    EXPECT_EQ(panel.control, c.control) << c.what;
  }
  auto off = scanPanel(state(ScanPhase::off, {1, 4, 0}), std::nullopt);
  EXPECT_TRUE(off.muted);
  // 1 of 4 files gives 0.25.
  EXPECT_DOUBLE_EQ(*off.progress, 0.25);
  EXPECT_FALSE(scanPanel(state(ScanPhase::scanning, {0, 0, 0}, "Regrouping faces"), std::nullopt).progress);
  EXPECT_FALSE(scanPanel(state(ScanPhase::failed, {1, 2, 0}), std::nullopt).bar);
}

TEST(FaceScanBanner, TimeLeftNeedsFiveFilesAndTwentySecondsAndRestartsWhenTheCountFalls) {
  // One timing object carries its baseline from call to call, so the calls below form a sequence
  // and cannot be reordered.
  ScanTiming timing;
  // The total stays at 110, so the files left are 110 less the scanned count.
  auto at = [&](ScanPhase phase, int64_t scanned, int64_t nowMs) {
    return timing.timeLeft(state(phase, {scanned, 110, 0}), nowMs);
  };
  EXPECT_FALSE(at(ScanPhase::scanning, 10, 0));                                        // the baseline
  EXPECT_FALSE(at(ScanPhase::scanning, 14, 60'000));                                   // 4 files
  // Both limits are measured from the baseline of 10 files at 0 ms, not from the call before. That
  // is why the clock may step back here, and why the next count, 20 after 30, does not restart the
  // estimate.
  EXPECT_FALSE(at(ScanPhase::scanning, 30, 19'999));                                   // under 20 s
  EXPECT_EQ(at(ScanPhase::scanning, 20, 20'000), std::chrono::milliseconds(180'000));  // 20 s per 10, 90 left
  // 5 is below the baseline's 10, so measuring starts again from 5 files at 30,000 ms.
  EXPECT_FALSE(at(ScanPhase::scanning, 5, 30'000));                                    // fell: a new baseline
  EXPECT_FALSE(at(ScanPhase::scanning, 15, 40'000));                                   // 10 s since
  // 10 files in 20 s since the new baseline, with 95 left, makes 190 s.
  EXPECT_EQ(at(ScanPhase::scanning, 15, 50'000), std::chrono::milliseconds(190'000));
  EXPECT_FALSE(at(ScanPhase::paused, 15, 60'000));     // not scanning: forgotten
  EXPECT_FALSE(at(ScanPhase::scanning, 50, 200'000));  // starts afresh
  // 180,000 ms reads as 3 min, and with no faces found that part of the subtitle is left out.
  auto panel = scanPanel(state(ScanPhase::scanning, {20, 110, 0}), std::chrono::milliseconds(180'000));
  EXPECT_EQ(panel.subtitle, "20 of 110 items · about 3 min left");
}

// Several rows fit more than one rule. A paused scan with 4 of 4 files is "done", not "paused",
// while a regrouping scan with 4 of 4 is still "regrouping".
TEST(FaceScanLine, TheFirstFittingRuleGivesTheText) {
  struct Case {
    ScanState state;
    const char* kind;
    const char* text;
  } cases[] = {
      {state(ScanPhase::off, {2, 1000, 0}), "off", "Paused at 2 of 1,000"},
      {state(ScanPhase::paused, {2, 4, 0}, "Waiting for the charger"), "paused",
       "Waiting for the charger, 2 of 4"},
      {state(ScanPhase::paused, {4, 4, 1}, "Waiting for the charger"), "done", "4 items, 1 face"},
      {state(ScanPhase::failed, {0, 4, 0}, "The model is missing"), "failed", "The model is missing"},
      {state(ScanPhase::scanning, {4, 4, 0}, "Regrouping faces"), "regrouping", "Regrouping faces"},
      {state(ScanPhase::idle, {0, 1, 0}, std::nullopt, 1), "done", "1 item, 0 faces"},
      {state(ScanPhase::scanning, {1, 3, 2}), "finding", "Finding faces, 1 of 3"},
  };
  for (const auto& c : cases) {
    auto line = scanLine(c.state);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    EXPECT_EQ(line.text, c.text);
  }
}

}  // namespace ombrel::people::texts_test
