/*
 * Runs addPlaces against a library of five files and checks the metadata written, the notices told
 * and the undo entry offered. PlacesRig builds a review by hand, so no track or matching is
 * involved. Its tests then cover files that already have a place, changes made between adding and
 * undoing, and a write that fails midway; the last test checks the summary text alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "features/geotag/review/add_places.h"
#include "features/library/actions/tests/actions_rig.h"

namespace ombrel::geotag::add_places_test {

struct PlacesRig : testing::ActionsRig {
  PlacesRig() {
    addAlbum("al");
    for (const char* id : {"p1", "p2", "p3", "p4", "p5"})
      addFile(id, "al", R"({"capturedAt":1})");
  }
  // The writer's update as the app wires it for adding places.
  MetadataUpdate update() {
    // The returned function holds this rig's address, so it must not outlive the rig.
    return [this](const std::string& id, const MetadataChange& change) {
      return metadata->updateAtOnce(id, change);
    };
  }
  GeotagReview review(std::vector<std::string> ids) {
    GeotagReview r;
    double lat = 48.123456789;
    // The latitude rises before use: the first id gets 49.123456789, the second 50.123456789 and
    // the third 51.123456789, so each photo's place can be told apart.
    for (const auto& id : ids)
      r.fixes.emplace_back(id, GeotagFix{lat += 1, 11.5, 520.04});
    r.total = static_cast<int64_t>(ids.size());
    return r;
  }
  void add(const GeotagReview& r, MetadataUpdate writer = {}) {
    run(addPlaces(r, writer ? writer : update(), parts.db, notices, {}));
  }
  bool placed(const std::string& id) {
    // After an undo the key may be absent or null; both count as no place.
    const Json m = meta(id);
    return m.contains("lat") && !m["lat"].is_null();
  }
};

TEST(GeotagAddPlaces, WritesRoundedPlacesAndOffersUndo) {
  PlacesRig rig;
  rig.metadata->update("p3", [](const Json&) { return Json{{"alt", 7.0}}; });
  auto review = rig.review({"p1", "p2", "p3"});
  // p2 becomes a hidden half, so three files are in the review but the notice and the undo entry
  // speak of 2 photos.
  review.partIds = {"p2"};
  rig.add(review);
  EXPECT_EQ(rig.notices->last().text, "2 photos got a place.");
  ASSERT_TRUE(rig.notices->last().entry);
  EXPECT_EQ(rig.notices->last().entry->description(), "Add places, 2 photos");
  EXPECT_EQ(rig.meta("p1")["lat"].get<double>(), 49.1234568);
  EXPECT_EQ(rig.meta("p1")["alt"].get<double>(), 520.0);
  EXPECT_EQ(rig.meta("p3")["alt"].get<double>(), 7.0) << "an altitude it had stays";
}

TEST(GeotagAddPlaces, FilesWithAPlaceKeepItAndNothingWrittenIsInfo) {
  PlacesRig rig;
  for (const char* id : {"p1", "p2", "p3"})
    rig.metadata->update(id, [](const Json&) { return Json{{"lat", 1.0}, {"lon", 2.0}}; });
  rig.add(rig.review({"p1", "p2", "p3"}));
  // With nothing written there is nothing to undo, hence no entry, and keeping old places is not
  // an error.
  EXPECT_EQ(rig.notices->last().text, "0 photos got a place. 3 had one by then and kept it.");
  EXPECT_FALSE(rig.notices->last().error);
  EXPECT_FALSE(rig.notices->last().entry);
}

TEST(GeotagAddPlaces, UndoLeavesAPlaceGivenSinceAndRedoWritesOnlyWhereNoneIs) {
  PlacesRig rig;
  rig.add(rig.review({"p1", "p2", "p3"}));
  const UndoEntryRef entry = rig.notices->last().entry;
  ASSERT_TRUE(entry);
  // The info editor gives p2 another place.
  rig.metadata->update("p2", [](const Json&) { return Json{{"lat", 10.0}, {"lon", 20.0}}; });
  rig.undo(entry);
  EXPECT_FALSE(rig.placed("p1"));
  EXPECT_FALSE(rig.placed("p3"));
  // Undo must not take away the place p2 was given after the adding, and its message mentions that
  // one photo.
  EXPECT_EQ(rig.meta("p2")["lat"].get<double>(), 10.0);
  ASSERT_TRUE(entry->undoneMessage);
  EXPECT_NE(entry->undoneMessage->find("1 photo"), std::string::npos);
  rig.redo(entry);
  EXPECT_EQ(rig.meta("p1")["lat"].get<double>(), 49.1234568);
  EXPECT_EQ(rig.meta("p3")["lat"].get<double>(), 51.1234568);
  // Redo meets p2 with a place already there and leaves it, while p1 and p3 get their first values
  // back.
  EXPECT_EQ(rig.meta("p2")["lat"].get<double>(), 10.0);
}

TEST(GeotagAddPlaces, AFailureMidwayKeepsAnUndoForWhatWasWritten) {
  PlacesRig rig;
  int calls = 0;
  const MetadataUpdate failing = [&](const std::string& id, const MetadataChange& change) {
    // p1 and p2 are written, then the write for p3 throws.
    if (++calls == 3) throw std::runtime_error("disk gone");
    return rig.metadata->updateAtOnce(id, change);
  };
  rig.add(rig.review({"p1", "p2", "p3", "p4", "p5"}), failing);
  // Guards the size() - 2 below, which would wrap around with fewer than two notices. The error
  // comes first and the notice with the undo entry last.
  ASSERT_GE(rig.notices->told.size(), 2u);
  const auto& toast = rig.notices->told[rig.notices->told.size() - 2];
  EXPECT_EQ(toast.text, "The places could not be added. 2 photos got a place.");
  EXPECT_TRUE(toast.error);
  const UndoEntryRef entry = rig.notices->last().entry;
  ASSERT_TRUE(entry);
  EXPECT_TRUE(rig.placed("p1"));
  EXPECT_FALSE(rig.placed("p3"));
  rig.undo(entry);
  EXPECT_FALSE(rig.placed("p1"));
  EXPECT_FALSE(rig.placed("p2"));
}

TEST(GeotagSummary, SaysWhatWasLeft) {
  GeotagOutcome outcome;
  outcome.after = {{"a", Json::object()}};
  // 1200 shows that counts are grouped, and the single entry in after that one photo is written in
  // the singular.
  outcome.kept = 1200;
  outcome.newer = 1;
  outcome.unavailable = 2;
  EXPECT_EQ(geotagSummary(outcome, {}),
            "1 photo got a place. 1,200 had one by then and kept it. 1 left alone, a newer app version wrote "
            "them. 2 not available yet.");
}

}  // namespace ombrel::geotag::add_places_test
