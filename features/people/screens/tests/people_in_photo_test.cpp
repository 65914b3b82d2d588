// The viewer's people row: who it lists for a photo, that it appears once the scan saves the photo's
// faces, what a tap and "Not …" do, and how it draws.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/screens/people_in_photo_view.h"
#include "testing/src/spin_until.h"

namespace ombrel::people_in_photo_test {

using people::PersonEntry;
using sync::db::FaceRow;

// Gives its faces the same file and the same box, so they differ by id alone. That file is "file"
// while the tests watch "photo", so a saved face finds its person here by face id.
PersonEntry someone(const std::string& key, std::optional<std::string> name, bool hidden,
                    const std::vector<std::string>& faceIds) {
  PersonEntry entry;
  entry.key = key;
  entry.name = std::move(name);
  entry.hidden = hidden;
  for (const auto& faceId : faceIds)
    entry.faces.push_back(people::FaceListRow{faceId, "file", std::nullopt, 0.9, 0.1, 0.2, 0.3, 0.4});
  return entry;
}

// One fixed index for the whole run: Ada has f1 and f4, an unnamed group has f2, and hidden Hal
// has f3. No one has f9, which a test pushes to stand for a face without a person.
class OneIndex : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    auto index = std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{
        someone("p:ada", "Ada", false, {"f1", "f4"}), someone("c:4", std::nullopt, false, {"f2"}),
        someone("p:hal", "Hal", true, {"f3"})});
    return justValue(PeopleIndexPtr(index), sink);
  }
};

FaceRow faceRow(const std::string& id, const std::string& fileId) {
  return FaceRow(FaceRow::Fields{id, fileId, 1, 0.1, 0.2, 0.3, 0.4, 0.9, Bytes{}, std::nullopt});
}

// Builds the view over recorded parts in place of a database and a router. The parts capture the
// rig's address, so a rig is not to be copied or moved.
struct RowRig {
  ProviderContainer container{
      {peopleIndexProvider.overrideWith([] { return std::make_unique<OneIndex>(); })}};
  std::function<void(const std::vector<FaceRow>&)> push;
  std::vector<std::string> watched, opened, removed;
  std::unique_ptr<PeopleInPhotoView> view;

  RowRig() {
    PeopleInPhotoView::Parts parts;
    parts.open = [this](const std::string& to) { opened.push_back(to); };
    parts.removeFace = [this](PersonEntry entry,
                              std::string faceId) -> QCoro::Task<std::optional<std::string>> {
      // Notes the person together with the face, since a person may have two chips in one photo
      // and the test must tell which of them was meant.
      removed.push_back(entry.key + " " + faceId);
      co_return entry.key;
    };
    parts.faces = [this](const std::string& fileId,
                         std::function<void(const std::vector<FaceRow>&)> changed) {
      watched.push_back(fileId);
      // Each new watch replaces push, so a test always pushes to the photo watched last. The
      // first, empty list goes out through push because changed has been moved from by then, and
      // it arrives before setFileId returns.
      push = std::move(changed);
      // Not yet scanned: no faces.
      push({});
      return Subscription();
    };
    view = std::make_unique<PeopleInPhotoView>(container, parts);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& chip : view->chips())
      out.push_back(chip.toMap().value("name").toString().toStdString());
    return out;
  }
};

TEST(PeopleInPhoto, TheRowAppearsOnceTheScanSavesThePhotosFaces) {
  RowRig rig;
  rig.view->setFileId(QStringLiteral("photo"));
  EXPECT_EQ(rig.watched, std::vector<std::string>{"photo"});
  EXPECT_TRUE(rig.view->chips().isEmpty());
  // The hidden person is left out; a person with two faces has two chips; a face of nobody none.
  rig.push({faceRow("f1", "photo"), faceRow("f3", "photo"), faceRow("f2", "photo"), faceRow("f9", "photo"),
            faceRow("f4", "photo")});
  // Traced in pushed order: f1 is Ada, f3 is hidden Hal and drops out, f2 is the unnamed group, f9
  // has no person and drops out, f4 is Ada again. That leaves three chips.
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"Ada", "Unnamed", "Ada"}));
  EXPECT_EQ(rig.view->notLabel(1), QStringLiteral("Not Unnamed person"));
  // The number counts chips and not pushed faces: chip 1 is the group c:4, although the second
  // face pushed was Hal's. The colon in the key is percent-encoded in the route.
  rig.view->openPerson(1);
  EXPECT_EQ(rig.opened, std::vector<std::string>{"/person/c%3A4"});
  // Chip 2 is Ada's second one, so it is f4 that gets removed and f1 stays hers.
  rig.view->notThisPerson(2);
  EXPECT_EQ(rig.removed, std::vector<std::string>{"p:ada f4"});
  // Another photo: its own faces, from nothing.
  rig.view->setFileId(QStringLiteral("other"));
  // Setting a new file starts a new watch, which begins with an empty list, so the chips of the
  // photo before must not linger.
  EXPECT_TRUE(rig.view->chips().isEmpty());
}

TEST(PeopleInPhoto, DrawsItsChipsInBothPalettes) {
  RowRig rig;
  rig.view->setFileId(QStringLiteral("photo"));
  rig.push({faceRow("f1", "photo"), faceRow("f2", "photo")});
  Theme::instance().setReducedMotion(true);
  testing::UiHarness ui;
  // Set before load(), since the Loader looks rowView up when it completes. The harness is
  // declared after the rig and so goes first, while the view is still there.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("rowView"), rig.view.get());
  auto* window = ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      x: 52
      width: parent.width - 68
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/PeopleInPhoto.qml", {model: rowView})
    }
  })"),
                         360, 80);
  ASSERT_NE(window, nullptr);
  ui.settle();
  ASSERT_NE(testing::findItem(window, QStringLiteral("faceInPhoto:f2")), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("people-in-photo"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The theme is one object shared by the tests of this process, so both settings are put back for
  // whichever test runs next.
  Theme::instance().setReducedMotion(false);
  Theme::instance().setDark(false);
}

}  // namespace ombrel::people_in_photo_test
