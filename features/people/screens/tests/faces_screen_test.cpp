// The faces screen: selecting with Shift, Command and Control, the keys, taking faces out or to a new
// person with an undo, the face menu, following the key a change gives, and how it draws.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/screens/faces_screen_model.h"
#include "testing/src/spin_until.h"

namespace ombrel::faces_screen_test {

using people::PersonEntry;

// A group of five faces in four photos; the third face is its automatic top face.
PersonEntry group(const std::string& key, bool coverChosen = false) {
  // f2 goes into the photo ids twice, once for each of its faces, which lets the viewer test show
  // that a photo is opened only once.
  PersonEntry entry;
  entry.key = key;
  const char* files[] = {"f1", "f2", "f2", "f3", "f4"};
  for (int i = 0; i < 5; ++i) {
    people::FaceListRow face;
    face.id = "face" + std::to_string(i);
    face.fileId = files[i];
    entry.faces.push_back(face);
    entry.fileIds.push_back(files[i]);
  }
  entry.cover = entry.faces[2];
  entry.coverChosen = coverChosen;
  return entry;
}

// Serves whatever index was put into next. The value is static because the container makes the
// notifier itself, so a test has no instance to hand it to; it must be set before the provider is
// first read, and each new rig overwrites it.
class GivenIndex : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override { return justValue(next, sink); }

 public:
  static inline PeopleIndexPtr next;
};

PeopleIndexPtr indexOf(std::vector<PersonEntry> people) {
  return std::make_shared<const people::PeopleIndex>(std::move(people));
}

// Dialogs that answer without waiting. A confirmation is recorded as "title | text" and answered
// with yes; the other questions come back empty, as if cancelled.
class Answers final : public PeopleDialogs {
 public:
  QCoro::Task<bool> confirm(QObject*, std::string title, std::string text, std::string, bool) override {
    asked.push_back(title + " | " + text);
    co_return yes;
  }
  QCoro::Task<std::optional<std::string>> askName(QObject*, std::string, std::string) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<bool>> chooseSameName(QObject*, std::string, std::vector<std::string>) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<people::PersonEntry>> pickMergeInto(QObject*, std::string,
                                                                std::vector<people::PersonEntry>) override {
    co_return std::nullopt;
  }
  std::vector<std::string> asked;
  bool yes = true;
};

// A faces screen model over a given index, with changes that only write to the log. The model is
// declared last and so destroyed first, before the container, the dialogs and the lists its
// callbacks write to.
struct FacesRig {
  ProviderContainer container{
      {peopleIndexProvider.overrideWith([] { return std::make_unique<GivenIndex>(); })}};
  std::shared_ptr<Answers> dialogs = std::make_shared<Answers>();
  std::vector<std::string> log, keys, toasts;
  std::vector<UndoEntryRef> undos;
  std::unique_ptr<FacesScreenModel> model;

  explicit FacesRig(PersonEntry entry = group("c:7")) {
    // Set before the model is made, since the model's listening is what reads it.
    GivenIndex::next = indexOf({std::move(entry)});
    FacesScreenChanges changes;
    // Builds a fake for removing or moving faces. Its log line holds the change, the person's key
    // and the face ids in the order received, such as "remove c:7 face1 face3".
    auto change = [this](const char* what) {
      return [this, what](const PersonEntry& entry, std::vector<std::string> ids) -> QCoro::Task<FaceChange> {
        std::string line = std::string(what) + " " + entry.key;
        for (const auto& id : ids)
          line += " " + id;
        log.push_back(line);
        FaceChange made;
        // Differs from the default "c:7", so a test can tell whether the model followed the key a
        // change gave.
        made.key = "p:7";
        // The undo writes to this rig's log, so it has to run while the rig is alive.
        made.undo = [this]() -> QCoro::Task<> {
          log.push_back("undo");
          co_return;
        };
        co_return made;
      };
    };
    changes.removeFaces = change("remove");
    changes.moveFaces = change("move");
    changes.setTopFace = [this](const PersonEntry& entry, std::string id) -> QCoro::Task<std::string> {
      log.push_back("top " + entry.key + " " + id);
      co_return "p:7";
    };
    changes.removeOne = [this](PersonEntry entry, std::string id) -> QCoro::Task<std::optional<std::string>> {
      log.push_back("remove one " + entry.key + " " + id);
      // Unlike the other fakes, this one gives the same key back.
      co_return entry.key;
    };
    changes.offerUndo = [this](const std::string& message, UndoEntryRef entry) {
      toasts.push_back(message + " | " + entry->description());
      // The entry is kept so that a test can run the undo later, as a click on the toast would.
      undos.push_back(entry);
    };
    changes.openViewer = [this](std::vector<std::string> ids, int start) {
      std::string line = "viewer";
      for (const auto& id : ids)
        line += " " + id;
      log.push_back(line + " at " + std::to_string(start));
    };
    const std::string key = GivenIndex::next->people().front().key;
    // The last argument collects the keys the model reports to the screen below it.
    model = std::make_unique<FacesScreenModel>(container, dialogs, changes, key,
                                               [this](const std::string& key) { keys.push_back(key); });
    // The index arrives through a stream, so the entry may not be there yet. A constructor cannot
    // use ASSERT, which returns from the function, hence EXPECT.
    EXPECT_TRUE(testing::spinUntil([&] { return model->hasEntry(); }));
  }
  // Reads the selection from the tile maps, the form in which the model exposes its faces.
  std::vector<bool> selected() const {
    std::vector<bool> out;
    for (const auto& tile : model->faces())
      out.push_back(tile.toMap().value("selected").toBool());
    return out;
  }
};

// The arguments of click are the face's position, Shift, and Command or Control. It returns true
// when the face menu should open, and false when the click went into the selection.
TEST(FacesScreen, ClicksSelectByRangeAndToggleOrOpenTheMenu) {
  FacesRig rig;
  EXPECT_EQ(rig.model->title(), QStringLiteral("Faces of Unnamed person"));
  // Nothing selected: a plain click opens the face menu.
  EXPECT_TRUE(rig.model->click(1, false, false));
  EXPECT_FALSE(rig.model->selecting());
  // Shift with no anchor: only that face, which becomes the anchor.
  EXPECT_FALSE(rig.model->click(1, true, false));
  EXPECT_EQ(rig.selected(), (std::vector<bool>{false, true, false, false, false}));
  // The anchor is still at 1, so Shift at 3 takes the faces from 1 to 3.
  EXPECT_FALSE(rig.model->click(3, true, false));
  EXPECT_EQ(rig.selected(), (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(rig.model->selectionTitle(), QStringLiteral("3 selected"));
  // With a selection a plain click toggles.
  EXPECT_FALSE(rig.model->click(2, false, false));
  EXPECT_EQ(rig.selected(), (std::vector<bool>{false, true, false, true, false}));
  rig.model->clearSelection();
  // Command toggles even with nothing selected, and sets the anchor.
  EXPECT_FALSE(rig.model->click(4, false, true));
  // A range also runs backwards: from the anchor at 4 to 2 it takes 2, 3 and 4.
  EXPECT_FALSE(rig.model->click(2, true, false));
  EXPECT_EQ(rig.selected(), (std::vector<bool>{false, false, true, true, true}));
  // A long press selects a face with no modifier held.
  rig.model->longPress(0);
  EXPECT_TRUE(rig.selected()[0]);
}

// keyPressed returns whether the key was used, so Escape has to be refused when nothing is
// selected; otherwise it would never reach the route to close the screen.
TEST(FacesScreen, EscapeClearsAndCommandASelectsAll) {
  FacesRig rig;
  EXPECT_FALSE(rig.model->keyPressed(Qt::Key_Escape, 0)) << "nothing to clear: left to the route";
  // The letter alone does nothing; Control or Command must be held with it.
  EXPECT_FALSE(rig.model->keyPressed(Qt::Key_A, 0));
  EXPECT_TRUE(rig.model->keyPressed(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(rig.selected(), std::vector<bool>(5, true));
  EXPECT_TRUE(rig.model->keyPressed(Qt::Key_Escape, 0));
  EXPECT_FALSE(rig.model->selecting());
  // Command selects here as Control did above, and it leaves a selection for the clearing that
  // follows.
  EXPECT_TRUE(rig.model->keyPressed(Qt::Key_A, Qt::MetaModifier));
  // A cleared selection forgets its anchor: Shift starts again at the clicked face.
  rig.model->clearSelection();
  rig.model->click(3, true, false);
  EXPECT_EQ(rig.selected(), (std::vector<bool>{false, false, false, true, false}));
}

// Runs the same steps for both ways of taking faces out; only the change called and the words of
// the toast differ.
TEST(FacesScreen, TakingFacesOutOffersAnUndoAndFollowsTheNewKey) {
  const struct {
    bool toNewPerson;
    const char* change;
    const char* toast;
  } cases[] = {
      {false, "remove c:7 face1 face3", "2 faces removed from Unnamed person | Remove from person, 2 faces"},
      {true, "move c:7 face1 face3", "2 faces moved to a new person | Move to a new person, 2 faces"},
  };
  for (const auto& c : cases) {
    FacesRig rig;
    // Clicked in reverse, 3 before 1, so that the log can show the ids are sent in the order of
    // the person's faces and not of the clicks.
    rig.model->click(3, false, true);
    rig.model->click(1, false, true);
    if (c.toNewPerson) {
      rig.model->moveOut();
    } else {
      rig.model->notThis();
    }
    EXPECT_EQ(rig.log, std::vector<std::string>{c.change}) << "in the person's order";
    EXPECT_EQ(rig.toasts, std::vector<std::string>{c.toast});
    // The new key reaches the callback once, and the model itself moves to it as well.
    EXPECT_EQ(rig.keys, std::vector<std::string>{"p:7"});
    EXPECT_EQ(rig.model->key(), QStringLiteral("p:7"));
    EXPECT_FALSE(rig.model->selecting());
    // The new key is not in this index yet: the faces stay on screen.
    EXPECT_TRUE(rig.model->hasEntry());
    ASSERT_EQ(rig.undos.size(), 1u);
    // The fake undo never waits, so its log line can be checked right after the call.
    rig.undos[0]->undo();
    EXPECT_EQ(rig.log.back(), "undo");
  }
}

TEST(FacesScreen, AFailedChangeKeepsTheSelection) {
  FacesRig rig;
  // Only removeFaces is filled in, as it is the one change this test runs.
  FacesScreenChanges failing;
  failing.removeFaces = [](const PersonEntry&, std::vector<std::string>) -> QCoro::Task<FaceChange> {
    throw std::runtime_error("no writer");
    // Never reached, but it makes the lambda a coroutine. The exception is then carried by the
    // task to whoever awaits it, instead of leaving the call directly.
    co_return FaceChange{};
  };
  // A second model on the rig's container, because the rig's own was made with changes that
  // succeed.
  FacesScreenModel model(rig.container, rig.dialogs, failing, "c:7");
  ASSERT_TRUE(testing::spinUntil([&] { return model.hasEntry(); }));
  model.click(0, false, true);
  model.notThis();
  // The selection outlives the failure, so the user can try again without picking the faces anew.
  EXPECT_TRUE(model.selecting());
}

TEST(FacesScreen, TheFaceMenuOpensThePhotoOnceSetsTheTopFaceAndTakesOneOut) {
  FacesRig rig;
  // The face at 2 lies in f2, the second of the four photos, so the viewer starts at 1 and not at
  // 2.
  rig.model->chooseFaceAction(2, QStringLiteral("open"));
  EXPECT_EQ(rig.log.back(), "viewer f1 f2 f3 f4 at 1") << "two faces in f2, one photo";
  // The automatic top face can still be chosen.
  EXPECT_TRUE(rig.model->canUseAsTop(2));
  rig.model->chooseFaceAction(2, QStringLiteral("cover"));
  EXPECT_EQ(rig.log.back(), "top c:7 face2");
  EXPECT_EQ(rig.keys, std::vector<std::string>{"p:7"});

  rig.dialogs->yes = false;
  // The key is "p:7" by now, which the index does not hold. The faces stayed on screen, so the
  // action still finds the face at 4.
  rig.model->chooseFaceAction(4, QStringLiteral("remove"));
  EXPECT_EQ(rig.dialogs->asked.back(),
            "Not Unnamed person? | This face stops counting as Unnamed person on all your devices. The photo "
            "stays in the library.");
  // The two lines are the viewer and the top face from above; a refused question must add none.
  EXPECT_EQ(rig.log.size(), 2u) << "cancelled";
}

TEST(FacesScreen, AChosenTopFaceCannotBeChosenAgain) {
  // The top face is the same as in the other tests, but here it counts as chosen by hand, which is
  // what rules it out below.
  PersonEntry entry = group("p:9", true);
  entry.name = "Ada";
  FacesRig rig(entry);
  EXPECT_EQ(rig.model->title(), QStringLiteral("Faces of Ada"));
  EXPECT_EQ(rig.model->notThisLabel(), QStringLiteral("Not Ada"));
  EXPECT_FALSE(rig.model->canUseAsTop(2));
  // Another face can still take its place.
  EXPECT_TRUE(rig.model->canUseAsTop(0));
}

TEST(FacesScreen, TheLauncherOwnsEachOpenScreen) {
  FacesRig rig;
  // The changes are empty because no action is run here, only opening and closing.
  FacesScreenLauncher launcher([&](std::string key) {
    return std::make_unique<FacesScreenModel>(rig.container, rig.dialogs, FacesScreenChanges{},
                                              std::move(key));
  });
  QObject* one = launcher.open(QStringLiteral("c:7"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(launcher.openCount(), 1u);
  launcher.close(one);
  // The count falls as soon as close returns, whether or not the model has been deleted by then.
  EXPECT_EQ(launcher.openCount(), 0u);
  // Runs deletions that were put off with deleteLater now, while the rig the model refers to still
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The callback belongs to a page and not to a person: two screens open on the same person, and
// only the one whose page key has a callback reports its new key.
TEST(FacesScreen, TheKeyCallbackPassedWithThePushReachesTheScreensModel) {
  FacesRig rig;
  FacesScreenChanges changes;
  changes.setTopFace = [](const PersonEntry&, std::string) -> QCoro::Task<std::string> { co_return "p:7"; };
  FacesScreenLauncher launcher([&](std::string key) {
    return std::make_unique<FacesScreenModel>(rig.container, rig.dialogs, changes, std::move(key));
  });
  std::vector<std::string> followed;
  launcher.setCallbackOf([&](const std::string& pageKey) -> FacesScreenModel::KeyCallback {
    // An empty callback for any other page; that model must cope with having none.
    if (pageKey != "page-3") return {};
    return [&](const std::string& key) { followed.push_back(key); };
  });
  auto* withCallback = qobject_cast<FacesScreenModel*>(launcher.open(QStringLiteral("c:7"), "page-3"));
  auto* without = qobject_cast<FacesScreenModel*>(launcher.open(QStringLiteral("c:7"), "page-4"));
  ASSERT_TRUE(withCallback && without);
  // Both models need their entry before a face can be acted on.
  ASSERT_TRUE(testing::spinUntil([&] { return withCallback->hasEntry() && without->hasEntry(); }));
  // The model without a callback changes first. Had its key been reported too, followed would hold
  // two entries.
  without->chooseFaceAction(0, QStringLiteral("cover"));
  withCallback->chooseFaceAction(0, QStringLiteral("cover"));
  ASSERT_TRUE(testing::spinUntil([&] { return withCallback->key() == QStringLiteral("p:7"); }));
  EXPECT_EQ(followed, std::vector<std::string>{"p:7"});
}

TEST(FacesScreen, DrawsTheGridAndItsBarsInBothPalettes) {
  // The two selection widths lie one pixel apart, at either side of the point where the bar's
  // button changes from text to an icon.
  const struct {
    const char* name;
    int width;
  } shots[] = {
      {"faces-screen", 560}, {"faces-screen-selection-wide", 560}, {"faces-screen-selection-narrow", 559}};
  Theme::instance().setReducedMotion(true);
  for (const auto& shot : shots) {
    FacesRig rig;
    FacesScreenLauncher launcher([&](std::string) {
      // The key handed over by the launcher is left unused, as these pictures show the same person
      // throughout.
      return std::make_unique<FacesScreenModel>(rig.container, rig.dialogs, FacesScreenChanges{}, "c:7");
    });
    // Declared after the rig and the launcher, so the QML goes before the objects it refers to.
    testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("facesLauncher"), &launcher);
    auto* window = ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/FacesScreen.qml",
                                     {model: facesLauncher, routePage: {args: {key: "c:7"}}})
  })"),
                           shot.width, 360);
    ASSERT_NE(window, nullptr) << shot.name;
    // The screen asks the launcher for its model while loading, so an open count of one shows that
    // the model has been made.
    ASSERT_TRUE(ui.settleUntil([&] { return launcher.openCount() == 1; }));
    auto* faces = testing::findItem(window, QStringLiteral("facesScreen"));
    ASSERT_NE(faces, nullptr);
    auto* model = qobject_cast<FacesScreenModel*>(faces->property("faces").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(ui.settleUntil([&] { return model->hasEntry(); }));
    // The plain shot keeps the selection empty; the other two select two faces to bring up the
    // selection bar.
    if (std::string(shot.name) != "faces-screen") {
      model->click(0, false, true);
      model->click(2, false, true);
    }
    ui.settle();
    // At 560 the button shows its words.
    if (std::string(shot.name) == "faces-screen-selection-wide") {
      auto* text = testing::findItem(window, QStringLiteral("notThisText"));
      ASSERT_NE(text, nullptr);
      EXPECT_TRUE(text->isVisible());
    }
    // At 559 the same button shows its icon instead.
    if (std::string(shot.name) == "faces-screen-selection-narrow") {
      auto* icon = testing::findItem(window, QStringLiteral("notThisIcon"));
      ASSERT_NE(icon, nullptr);
      EXPECT_TRUE(icon->isVisible());
    }
    const QString problems = testing::screenshotsInBothPalettes(ui, QString::fromLatin1(shot.name));
    EXPECT_TRUE(problems.isEmpty()) << shot.name << ": " << problems.toStdString();
    // Each shot starts from the light palette.
    Theme::instance().setDark(false);
  }
  // The theme is shared with the tests that run later, so the reduced motion set above is taken
  // back.
  Theme::instance().setReducedMotion(false);
}

}  // namespace ombrel::faces_screen_test
