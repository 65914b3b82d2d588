// The People screen: its views and fold, the selection and the keys, merging and hiding through their
// dialogs, a failing index, and how it draws, light and dark.
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core/startup/app_dirs.h"
#include "core/theme/theme.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/people/contracts/face_scan.h"
#include "features/people/screens/people_screen_model.h"
#include "features/people/screens/person_screen_model.h"
#include "features/sync/status/sync_status_line.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::people_screen_test {

using people::PersonEntry;

// The ids are built from the key and a running number, so two people share no file in these
// samples and a longer list for the same key begins with the same ids. The grid tests rely on real
// ids as well as on the count.
PersonEntry person(const std::string& key, std::optional<std::string> name, size_t files,
                   bool hidden = false) {
  PersonEntry entry;
  entry.key = key;
  entry.name = std::move(name);
  entry.hidden = hidden;
  entry.cover.id = key + "/face";
  for (size_t i = 0; i < files; ++i)
    entry.fileIds.push_back(key + std::to_string(i));
  return entry;
}

// The index in index order: named first, then by count.
PeopleIndexPtr sampleIndex() {
  // The counts are used again in expected texts: 40 and 12 in the question about a name already
  // taken, 9 + 4 = 13 in the merge of two groups into Bo. Hal is the one hidden person and must
  // stay out of the main lists.
  return std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{
      person("p:ada", "Ada", 1234), person("p:bo", "Bo", 12), person("p:hid", "Hidden Hal", 3, true),
      person("c:1", std::nullopt, 40), person("c:2", std::nullopt, 9), person("c:3", std::nullopt, 4)});
}

// An index the test pushes by hand; an error when told.
class PushedIndex : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    // Counted before the failure check, so that failed opens count as well. Tests wait on this
    // number when the screen itself shows no change after a retry.
    ++opens;
    if (failing) {
      sink.onError(std::make_exception_ptr(std::runtime_error("unreadable")));
      return nullptr;
    }
    return justValue(next, sink);
  }

 public:
  // These are static because the container makes the notifier itself and the tests never hold it.
  // Values left by one test would reach the next, so the rigs set them again before building a
  // model.
  static inline PeopleIndexPtr next;
  static inline bool failing = false;
  static inline int opens = 0;
};

class Settled : public LibraryArrivalNotifier {
 public:
  // Reads the static when it is built, so a test that changes it must also invalidate the
  // provider.
  LibraryArrival build(Ref&) override { return arrival; }
  static inline LibraryArrival arrival = LibraryArrival::settled;
};

class Counts : public FaceScanCountsNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<sync::db::FaceScanCounts> sink) override {
    return justValue(value, sink);
  }

 public:
  // Ten of ten is a finished scan, which makes an empty index say "Nobody found".
  static inline sync::db::FaceScanCounts value{10, 10, 0};
};

// Answers each confirmation from a script and remembers what was asked.
class ScriptedDialogs final : public PeopleDialogs {
 public:
  // None of these answers waits for anything, so a flow that asks only this object can run to its
  // end inside the call that started it. That is why many tests check the changes right after
  // calling the model, without spinning.
  QCoro::Task<bool> confirm(QObject*, std::string title, std::string text, std::string confirmLabel,
                            bool destructive) override {
    asked.push_back({title, text, confirmLabel, destructive});
    co_return answer;
  }
  QCoro::Task<std::optional<std::string>> askName(QObject*, std::string title, std::string current) override {
    asked.push_back({title, current, "", false});
    co_return name;
  }
  QCoro::Task<std::optional<bool>> chooseSameName(QObject*, std::string title,
                                                  std::vector<std::string> lines) override {
    // Keeps only the first line of the list, which is the one the tests compare. The answer has
    // three forms: true merges, false keeps the two apart, and no value means the dialog was
    // dismissed.
    asked.push_back({title, lines.empty() ? "" : lines.front(), "", true});
    co_return merge;
  }
  QCoro::Task<std::optional<PersonEntry>> pickMergeInto(QObject*, std::string title,
                                                        std::vector<PersonEntry> candidates) override {
    // The candidates are noted as their keys with a space between, such as "p:bo c:1 c:2 c:3", so
    // one comparison checks both who is offered and in which order.
    std::string keys;
    for (const auto& candidate : candidates)
      keys += (keys.empty() ? "" : " ") + candidate.key;
    asked.push_back({title, keys, "", false});
    // A pick that matches no candidate comes back as no choice, just as if the dialog had been
    // closed.
    for (auto& candidate : candidates)
      if (candidate.key == pick) co_return candidate;
    co_return std::nullopt;
  }
  std::string pick;
  std::optional<std::string> name;
  std::optional<bool> merge;
  struct Ask {
    std::string title, text, label;
    bool destructive;
  };
  std::vector<Ask> asked;
  bool answer = true;
};

// Runs the real screen model over the pushed index and records what it navigates to and changes.
// The model is declared last and so destroyed first, while the container, the clock and the lists
// its callbacks write to are still there.
struct ScreenRig {
  testing::TempDir dir;
  ProviderContainer container{
      {appDirsProvider.overrideWithValue(AppDirs(dir.path(), dir.path() / "cache")),
       peopleIndexProvider.overrideWith([] { return std::make_unique<PushedIndex>(); }),
       libraryArrivalProvider.overrideWith([] { return std::make_unique<Settled>(); }),
       faceScanCountsProvider.overrideWith([] { return std::make_unique<Counts>(); }),
       faceScannerProvider.overrideWithValue(nullptr)}};
  testing::FakeClock clock;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::vector<std::string> pushed, changes;
  bool failChanges = false;
  std::unique_ptr<PeopleScreenModel> model;

  explicit ScreenRig(PeopleIndexPtr index = sampleIndex(), bool failing = false, bool screenDialogs = false) {
    // The statics are set before the model exists, because the index may be read while it is being
    // built. A test that wants other values sets them after the rig and then invalidates or
    // retries.
    PushedIndex::next = std::move(index);
    PushedIndex::failing = failing;
    PushedIndex::opens = 0;
    Settled::arrival = LibraryArrival::settled;
    Counts::value = {10, 10, 0};
    PeopleScreenChanges made;
    made.setHidden = [this](const PersonEntry& entry, bool hidden) -> QCoro::Task<std::string> {
      // Thrown inside the coroutine, so it reaches the model when the model awaits the change, as
      // a failed write would.
      if (failChanges) throw std::runtime_error("no writer");
      changes.push_back((hidden ? "hide " : "show ") + entry.key);
      co_return entry.key;
    };
    made.merge = [this](std::vector<PersonEntry> others, PersonEntry target) -> QCoro::Task<std::string> {
      std::string line = "merge";
      for (const auto& other : others)
        line += " " + other.key;
      changes.push_back(line + " into " + target.key);
      co_return target.key;
    };
    made.saveName = [this](const PersonEntry& entry, std::string name) -> QCoro::Task<std::string> {
      changes.push_back("name " + entry.key + " " + name);
      // Returns another key than it was given, since saving a name may turn a group into a person.
      co_return "p:new";
    };
    // With the screen's own dialogs in use, the scripted ones stay in the rig and record nothing.
    // Questions then remain open until something answers them.
    std::shared_ptr<PeopleDialogs> used = dialogs;
    if (screenDialogs) used = std::make_shared<ScreenPeopleDialogs>();
    model = std::make_unique<PeopleScreenModel>(container, clock, used, made,
                                                [this](const std::string& to) { pushed.push_back(to); });
    // Loading ends a little later than the constructor of the model, so the rig waits here. A test
    // thus starts with the body already at "list", "empty" or "failed".
    EXPECT_TRUE(testing::spinUntil([&] { return model->body() != QStringLiteral("loading"); }));
  }

  static std::vector<std::string> keys(const QVariantList& cells) {
    std::vector<std::string> out;
    for (const auto& cell : cells)
      out.push_back(cell.toMap().value("key").toString().toStdString());
    return out;
  }
  // This toggles, so naming a key that is already selected would take it out again.
  void select(std::initializer_list<const char*> keys) {
    for (const char* key : keys)
      model->toggle(QString::fromLatin1(key));
  }
};

TEST(PeopleScreen, ListsTheNamedFirstFoldsTheUnnamedAndStoresTheFold) {
  ScreenRig rig;
  EXPECT_EQ(rig.model->body(), QStringLiteral("list"));
  EXPECT_EQ(ScreenRig::keys(rig.model->named()), (std::vector<std::string>{"p:ada", "p:bo"}));
  EXPECT_EQ(ScreenRig::keys(rig.model->unnamed()), (std::vector<std::string>{"c:1", "c:2", "c:3"}));
  // The count reaches QML as finished text, with its thousands separator.
  EXPECT_EQ(rig.model->named()[0].toMap().value("count").toString(), QStringLiteral("1,234"));
  // Named people exist and the fold was never set: the unnamed start folded.
  EXPECT_FALSE(rig.model->unnamedOpen());
  EXPECT_FALSE(rig.model->unnamedGridShown());
  EXPECT_EQ(rig.model->moreLabel(), QStringLiteral("Hidden people (1)"));
  EXPECT_TRUE(rig.model->hasMore());

  rig.model->toggleUnnamed();
  // Opening the fold goes through the stored settings and comes back later, hence the wait. Once
  // the grid shows, the stored value can be read as well.
  ASSERT_TRUE(testing::spinUntil([&] { return rig.model->unnamedGridShown(); }));
  EXPECT_EQ(rig.container.read(appSettingsProvider).value()->unnamedPeopleOpen, std::optional<bool>(true));
  // Added to a list already shown: it fades in.
  EXPECT_TRUE(rig.model->unnamedFadesIn());

  rig.model->switchView();
  EXPECT_EQ(rig.model->barTitle(), QStringLiteral("Hidden people"));
  // The same model now lists only hidden people, and Hal has a name, so the unnamed list is empty.
  EXPECT_EQ(ScreenRig::keys(rig.model->named()), std::vector<std::string>{"p:hid"});
  EXPECT_TRUE(rig.model->unnamed().isEmpty());
  EXPECT_EQ(rig.model->moreLabel(), QStringLiteral("Back to everyone"));
  EXPECT_TRUE(rig.model->hasBackStep());
  // Going back first leaves the hidden view. The screen has this step of its own only while that
  // view is open.
  rig.model->backRequested();
  EXPECT_FALSE(rig.model->hiddenView());
}

TEST(PeopleScreen, WithoutNamedPeopleTheUnnamedStartOpenWithoutAFade) {
  ScreenRig rig(
      std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{person("c:1", std::nullopt, 5)}));
  // No fold was stored in this rig's fresh directory either; it is the lack of named people that
  // opens the grid. It is there from the first list on, so nothing fades in.
  EXPECT_TRUE(rig.model->unnamedGridShown());
  EXPECT_FALSE(rig.model->unnamedFadesIn());
  EXPECT_FALSE(rig.model->hasMore());
}

TEST(PeopleScreen, EmptyViewsSayWhy) {
  const PeopleIndexPtr nobody = std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{});
  {
    ScreenRig rig(nobody);
    EXPECT_EQ(rig.model->body(), QStringLiteral("empty"));
    EXPECT_EQ(rig.model->emptyTitle(), QStringLiteral("Nobody found"));
    // The hidden view has a body of its own for having nobody, whatever the scan says.
    rig.model->switchView();
    EXPECT_EQ(rig.model->body(), QStringLiteral("noHidden"));
  }
  {
    ScreenRig rig(nobody);
    // Set after the rig, whose constructor puts it back to settled. Nothing is rebuilt until the
    // provider is invalidated.
    Settled::arrival = LibraryArrival::loading;
    rig.container.invalidate(libraryArrivalProvider);
    ASSERT_TRUE(testing::spinUntil([&] { return rig.model->body() == QStringLiteral("arriving"); }));
  }
}

TEST(PeopleScreen, AFailingIndexOffersTryAgainAndKeepsTheView) {
  ScreenRig rig(sampleIndex(), true);
  EXPECT_EQ(rig.model->body(), QStringLiteral("failed"));
  EXPECT_FALSE(rig.model->hasMore());
  // The view is switched while the index is failing, to prove that the choice survives the retry:
  // the list that then arrives holds Hal and not the named people of the main view.
  rig.model->switchView();
  PushedIndex::failing = false;
  rig.model->retry();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.model->body() == QStringLiteral("list"); }));
  EXPECT_EQ(ScreenRig::keys(rig.model->named()), std::vector<std::string>{"p:hid"});
  // A later failure keeps the index it had.
  PushedIndex::failing = true;
  // The body says "list" before and after this failure, so it cannot be waited on. A rise in the
  // number of opens shows that the retry did reach the failing index.
  const int opens = PushedIndex::opens;
  rig.model->retry();
  ASSERT_TRUE(testing::spinUntil([&] { return PushedIndex::opens > opens; }));
  EXPECT_EQ(rig.model->body(), QStringLiteral("list"));
}

TEST(PeopleScreen, ATapOpensThePersonUnlessSelecting) {
  ScreenRig rig;
  rig.model->tap(QStringLiteral("c:1"));
  EXPECT_EQ(rig.pushed, std::vector<std::string>{"/people/c%3A1"});
  rig.model->toggle(QStringLiteral("p:bo"));
  // With one person selected a tap selects instead of opening. Bo and c:1 make two, and the list
  // of pushed routes stays at one.
  rig.model->tap(QStringLiteral("c:1"));
  EXPECT_EQ(rig.pushed.size(), 1u);
  EXPECT_EQ(rig.model->selectionTitle(), QStringLiteral("2 selected"));
  EXPECT_TRUE(rig.model->named()[1].toMap().value("selected").toBool());
}

TEST(PeopleScreen, RenamingSavesOrOffersToMergeWithTheSameName) {
  // An empty optional in "typed" is a dismissed name dialog, and in "merge" a dismissed question
  // about the taken name. An emptied name is saved for a named person and ignored for an unnamed
  // one. Names match without regard to case, and hidden people are matched as well.
  const struct {
    const char* name;
    const char* key;
    std::optional<std::string> typed;
    std::optional<bool> merge;
    std::vector<std::string> changes;
  } cases[] = {
      {"a new name", "c:1", "Cy", std::nullopt, {"name c:1 Cy"}},
      {"cancelled", "p:ada", std::nullopt, std::nullopt, {}},
      {"the same name", "p:ada", "Ada", std::nullopt, {}},
      {"emptied", "p:ada", "", std::nullopt, {"name p:ada "}},
      {"empty for the unnamed", "c:1", "", std::nullopt, {}},
      {"another's name, merged", "c:1", "bo", true, {"merge c:1 into p:bo"}},
      {"another's name, kept apart", "c:1", "BO", false, {"name c:1 BO"}},
      {"another's name, cancelled", "c:1", "Bo", std::nullopt, {}},
      {"a hidden person's name", "c:1", "hidden hal", true, {"merge c:1 into p:hid"}},
  };
  for (const auto& c : cases) {
    // A new rig for each case, since the dialogs' record and the changes build up over a rig's
    // life.
    ScreenRig rig;
    rig.dialogs->name = c.typed;
    rig.dialogs->merge = c.merge;
    rig.model->rename(QString::fromLatin1(c.key));
    EXPECT_EQ(rig.changes, c.changes) << c.name;
    // The title follows the person and not what was typed: c:1 is the unnamed one in this table
    // and is offered a name.
    EXPECT_EQ(rig.dialogs->asked.front().title, std::string(c.key) == "c:1" ? "Add a name" : "Rename")
        << c.name;
  }
  ScreenRig rig;
  rig.dialogs->name = "bo";
  rig.dialogs->merge = false;
  rig.model->rename(QStringLiteral("c:1"));
  ASSERT_EQ(rig.dialogs->asked.size(), 2u);
  EXPECT_EQ(rig.dialogs->asked[1].title, "There is already a bo");
  // The 40 are the photos of c:1 that would move and the 12 are Bo's own. The name appears as
  // typed, in small letters, and not as it is stored.
  EXPECT_EQ(rig.dialogs->asked[1].text, "40 photos join the 12 of bo on all your devices");
}

TEST(PeopleScreen, KeysActOnlyOnASelectionOutsideTextFields) {
  const struct {
    const char* name;
    int key;
    int modifiers;
    bool inTextField;
    bool selected;
    bool taken;
  } cases[] = {
      {"escape clears", Qt::Key_Escape, 0, false, true, true},
      {"nothing selected", Qt::Key_Escape, 0, false, false, false},
      {"typing", Qt::Key_Escape, 0, true, true, false},
      {"control held", Qt::Key_M, Qt::ControlModifier, false, true, false},
      {"option held", Qt::Key_H, Qt::AltModifier, false, true, false},
      {"shift M merges", Qt::Key_M, Qt::ShiftModifier, false, true, true},
  };
  for (const auto& c : cases) {
    ScreenRig rig;
    if (c.selected) rig.select({"p:ada", "c:1"});
    EXPECT_EQ(rig.model->keyPressed(c.key, c.modifiers, c.inTextField), c.taken) << c.name;
    // Every key this table expects to be taken also ends the selection: escape clears it, and a
    // merge does so once it is done, which happens at once because the scripted answer is yes.
    EXPECT_EQ(rig.model->selecting(), c.selected && !c.taken) << c.name;
  }
}

TEST(PeopleScreen, MergeTakesTheNamedPersonAsTargetAndNamesTheOthers) {
  ScreenRig rig;
  // Bo is selected second and still becomes the target, being the only one with a name. The other
  // two keep the order in which they were selected.
  rig.select({"c:2", "p:bo", "c:3"});
  ASSERT_TRUE(rig.model->canMerge());
  rig.model->keyPressed(Qt::Key_M, 0, false);
  ASSERT_EQ(rig.dialogs->asked.size(), 1u);
  EXPECT_EQ(rig.dialogs->asked[0].title, "Merge into Bo?");
  EXPECT_EQ(
      rig.dialogs->asked[0].text,
      "The photos of Unnamed person, Unnamed person (13 in all) then show under Bo on all your devices. "
      "Photos are not changed. A merge cannot be undone.");
  EXPECT_EQ(rig.dialogs->asked[0].label, "Merge");
  EXPECT_TRUE(rig.dialogs->asked[0].destructive);
  EXPECT_EQ(rig.changes, std::vector<std::string>{"merge c:2 c:3 into p:bo"});
  EXPECT_FALSE(rig.model->selecting());

  // Only unnamed: the one first in index order survives.
  rig.select({"c:3", "c:1"});
  rig.dialogs->answer = false;
  rig.model->merge();
  EXPECT_EQ(rig.dialogs->asked.back().title, "Merge 2 groups of faces?");
  // The one change is still the merge from above. A refused merge keeps its selection too, so the
  // user need not pick the people again.
  EXPECT_EQ(rig.changes.size(), 1u) << "cancelled";
  EXPECT_TRUE(rig.model->selecting());

  // One selected: nothing to merge.
  rig.model->clearSelection();
  rig.select({"c:1"});
  EXPECT_FALSE(rig.model->canMerge());
  rig.model->merge();
  // merge() is called directly although canMerge is false, so the model itself must refuse before
  // it asks: the count stays at two.
  EXPECT_EQ(rig.dialogs->asked.size(), 2u);
}

TEST(PeopleScreen, HidingAsksFirstAndShowingAgainDoesNot) {
  ScreenRig rig;
  rig.select({"p:bo", "c:1"});
  rig.dialogs->answer = false;
  rig.model->hideOrShow();
  ASSERT_EQ(rig.dialogs->asked.size(), 1u);
  EXPECT_EQ(rig.dialogs->asked[0].title, "Hide 2 people?");
  // Hiding is not marked destructive, unlike a merge, because a hidden person can be shown again.
  EXPECT_FALSE(rig.dialogs->asked[0].destructive);
  EXPECT_TRUE(rig.changes.empty());
  EXPECT_TRUE(rig.model->selecting());

  rig.dialogs->answer = true;
  rig.model->keyPressed(Qt::Key_H, 0, false);
  // Two people mean two separate changes, made in the order they were selected. The selection goes
  // only after both.
  EXPECT_EQ(rig.changes, (std::vector<std::string>{"hide p:bo", "hide c:1"}));
  EXPECT_FALSE(rig.model->selecting());

  // One person: its own question.
  rig.select({"p:ada"});
  rig.model->hideOrShow();
  EXPECT_EQ(rig.dialogs->asked.back().title, "Hide Ada?");

  rig.model->switchView();
  rig.select({"p:hid"});
  // Taken before the call, so that the next check proves that no question was added.
  const size_t asks = rig.dialogs->asked.size();
  rig.model->hideOrShow();
  EXPECT_EQ(rig.dialogs->asked.size(), asks);
  EXPECT_EQ(rig.changes.back(), "show p:hid");
  EXPECT_FALSE(rig.model->selecting());
}

TEST(PeopleScreen, AFailedHideKeepsTheSelection) {
  ScreenRig rig;
  rig.failChanges = true;
  rig.select({"p:bo", "c:1"});
  // The scripted answer is yes, so the flow gets as far as the change and fails there. The error
  // must not escape the model, and the selection stays so that hiding can be tried again.
  rig.model->hideOrShow();
  EXPECT_TRUE(rig.model->selecting());
}

TEST(PeopleScreen, TheScreensDialogsAnswerThroughTheirSignal) {
  // The real dialogs here, without a screen: a question goes out as a signal and its coroutine
  // sleeps until answer() is called.
  ScreenPeopleDialogs dialogs;
  QString asked;
  QObject::connect(&dialogs, &ScreenPeopleDialogs::confirmAsked,
                   [&](const QString& title, const QString&, const QString&, bool) { asked = title; });
  std::optional<bool> first, second;
  // The lambda is a named variable because a sleeping coroutine still uses its lambda's captures.
  // The returned tasks are kept in variables as well until their answers have arrived.
  auto ask = [&](std::optional<bool>& into) -> QCoro::Task<> {
    into = co_await dialogs.confirm(nullptr, "Hide Bo?", "", "Hide", false);
  };
  // Two layers on purpose: the outer one tells whether the flow has finished, the inner one holds
  // the name or nothing when the dialog was dismissed.
  std::optional<std::optional<std::string>> named;
  auto askName = [&]() -> QCoro::Task<> { named = co_await dialogs.askName(nullptr, "Rename", "Bo"); };
  auto three = askName();
  // Spaces at both ends are cut off and the one between the words stays.
  dialogs.answer(QStringLiteral("  Bo Ek "));
  ASSERT_TRUE(testing::spinUntil([&] { return named.has_value(); }));
  EXPECT_EQ(*named, std::optional<std::string>("Bo Ek"));
  // Cleared so that the next wait sees the second answer and not what is left of the first.
  named.reset();
  auto four = askName();
  // An invalid QVariant is how a dismissed dialog reports back; it becomes no name, which differs
  // from an empty one.
  dialogs.answer(QVariant());
  ASSERT_TRUE(testing::spinUntil([&] { return named.has_value(); }));
  EXPECT_FALSE(named->has_value()) << "dismissed";
  auto one = ask(first);
  // The signal is sent within the call itself, so the title can be read without waiting.
  EXPECT_EQ(asked, QStringLiteral("Hide Bo?"));
  // A second question answers the open one with no.
  auto two = ask(second);
  ASSERT_TRUE(testing::spinUntil([&] { return first.has_value(); }));
  EXPECT_EQ(first, std::optional<bool>(false));
  // The no that closed the first question must not reach the second as well. That one is still
  // waiting and gets the yes below.
  EXPECT_FALSE(second.has_value());
  dialogs.answer(true);
  ASSERT_TRUE(testing::spinUntil([&] { return second.has_value(); }));
  EXPECT_EQ(second, std::optional<bool>(true));
}

TEST(PeopleScreen, AScreenThatGoesWithAQuestionOpenEndsItsFlowUnchanged) {
  // The third argument swaps in the real dialogs, so the question stays open instead of being
  // answered at once.
  ScreenRig rig(sampleIndex(), false, true);
  rig.select({"p:bo", "c:1"});
  int asked = 0;
  QObject::connect(static_cast<ScreenPeopleDialogs*>(rig.model->dialogsObject()),
                   &ScreenPeopleDialogs::confirmAsked, [&] { ++asked; });
  rig.model->hideOrShow();
  EXPECT_EQ(asked, 1);
  // The model goes while its hide flow is asleep inside the dialog. The flow has to end without
  // hiding anyone, and without touching the model that is gone.
  rig.model.reset();
  EXPECT_TRUE(rig.changes.empty());
}

// setUp runs once the rig has settled and before its window is loaded, so the picture shows the
// state it leaves behind.
struct Shot {
  const char* name;
  std::function<void(ScreenRig&)> setUp;
};

TEST(PeopleScreen, DrawsItsViewsInBothPalettes) {
  const Shot shots[] = {
      {"people-screen-list", [](ScreenRig&) {}},
      {"people-screen-selection",
       [](ScreenRig& rig) {
         rig.select({"p:ada", "c:1"});
       }},
      {"people-screen-open-unnamed",
       [](ScreenRig& rig) {
         rig.model->toggleUnnamed();
         EXPECT_TRUE(testing::spinUntil([&] { return rig.model->unnamedGridShown(); }));
       }},
      {"people-screen-empty",
       [](ScreenRig& rig) {
         PushedIndex::next = std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{});
         // Three of ten is an unfinished scan, which must not claim that nobody was found. The
         // counts come from a provider of their own, so they are invalidated here while retry()
         // reopens the index.
         Counts::value = {3, 10, 0};
         rig.container.invalidate(faceScanCountsProvider);
         rig.model->retry();
         EXPECT_TRUE(testing::spinUntil([&] { return rig.model->body() == QStringLiteral("empty"); }));
       }},
      // The scan's card under the empty state, centred and its whole message shown.
      {"people-screen-empty-scan-stopped",
       [](ScreenRig& rig) {
         PushedIndex::next = std::make_shared<const people::PeopleIndex>(std::vector<PersonEntry>{});
         rig.model->retry();
         EXPECT_TRUE(testing::spinUntil([&] { return rig.model->body() == QStringLiteral("empty"); }));
         // The rig has no scanner to report a failure, so the state is handed straight to the
         // banner.
         static_cast<FaceScanBannerView*>(rig.model->banner())
             ->show(people::ScanState{
                 people::ScanPhase::failed, "Face scanning stopped on an error", {3, 10, 0}, 0});
       }},
      {"people-screen-failed", [](ScreenRig&) {}},
      {"people-screen-name-dialog", [](ScreenRig&) {}},
  };
  // Reduced motion keeps animations from deciding what a screenshot catches.
  Theme::instance().setReducedMotion(true);
  for (const auto& shot : shots) {
    const std::string name = shot.name;
    // Two pictures cannot be reached through setUp, as the failure and the kind of dialogs are
    // fixed when the rig is built; their names choose the flags.
    ScreenRig rig(sampleIndex(), name == "people-screen-failed", name == "people-screen-name-dialog");
    shot.setUp(rig);
    testing::UiHarness ui;
    // Set before load(), because the Loader reads peopleModel on completion. The harness comes
    // after the rig, so the engine is gone before the model it draws.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("peopleModel"), rig.model.get());
    auto* window = ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/PeopleScreen.qml", {model: peopleModel})
  })"),
                           720, 520);
    ASSERT_NE(window, nullptr) << shot.name;
    ui.settle();
    if (name == "people-screen-name-dialog") {
      // Asked only after the window is loaded: the question is a signal, and it reaches only what
      // is connected by then.
      rig.model->rename(QStringLiteral("p:bo"));
      ASSERT_TRUE(
          ui.settleUntil([&] { return testing::findItem(window, QStringLiteral("personNameField")); }));
      ui.settle();
    }
    const QString problems = testing::screenshotsInBothPalettes(ui, QString::fromLatin1(shot.name));
    EXPECT_TRUE(problems.isEmpty()) << shot.name << ": " << problems.toStdString();
    // Puts the light palette back, so the next picture does not start in the dark one.
    Theme::instance().setDark(false);
  }
  Theme::instance().setReducedMotion(false);
}

// The person screen over the same pushed index, with its changes and the faces screens it opens recorded.
struct PersonRig {
  testing::TempDir dir;
  ProviderContainer container{
      {appDirsProvider.overrideWithValue(AppDirs(dir.path(), dir.path() / "cache")),
       peopleIndexProvider.overrideWith([] { return std::make_unique<PushedIndex>(); }),
       faceScannerProvider.overrideWithValue(nullptr)}};
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::vector<std::string> changes, opened;
  std::string location = "/people/p%3Aada";
  FacesKeyFollow follow;
  bool failChanges = false;
  int left = 0;
  std::unique_ptr<PersonScreenModel> model;

  explicit PersonRig(std::string key = "p:ada", PeopleIndexPtr index = sampleIndex(),
                     bool screenDialogs = false) {
    // The count of opens is not reset here, so it is to be compared with an earlier reading and
    // not with a fixed number.
    PushedIndex::next = std::move(index);
    PushedIndex::failing = false;
    PeopleScreenChanges made;
    made.setHidden = [this](const PersonEntry& entry, bool hidden) -> QCoro::Task<std::string> {
      if (failChanges) throw std::runtime_error("no writer");
      changes.push_back((hidden ? "hide " : "show ") + entry.key);
      co_return entry.key;
    };
    made.merge = [this](std::vector<PersonEntry> others, PersonEntry target) -> QCoro::Task<std::string> {
      std::string line = "merge";
      for (const auto& other : others)
        line += " " + other.key;
      changes.push_back(line + " into " + target.key);
      // A merge into c:1 answers with a key that differs from the target's. A model that kept the
      // target's key instead of the returned one would be caught by the "both unnamed" case.
      co_return target.key == "c:1" ? std::string("p:made") : target.key;
    };
    made.saveName = [this](const PersonEntry& entry, std::string name) -> QCoro::Task<std::string> {
      changes.push_back("name " + entry.key + " " + name);
      co_return "p:named";
    };
    PersonScreenRoutes routes;
    // Read at the moment of the call, so a test can change location later and the next route
    // follows it.
    routes.currentLocation = [this] { return location; };
    routes.openFaces = [this](const std::string& to, FacesKeyFollow passed) {
      opened.push_back(to);
      follow = std::move(passed);
    };
    std::shared_ptr<PeopleDialogs> used = dialogs;
    if (screenDialogs) used = std::make_shared<ScreenPeopleDialogs>();
    model = std::make_unique<PersonScreenModel>(container, used, made, routes, std::move(key));
    QObject::connect(model.get(), &PersonScreenModel::leave, [this] { ++left; });
    EXPECT_TRUE(testing::spinUntil([&] { return model->phase() != QStringLiteral("loading"); }));
  }

  void push(PeopleIndexPtr index) {
    PushedIndex::next = std::move(index);
    // Read before the invalidation; read after it, the count could already include the new open
    // and the wait would never end.
    const int opens = PushedIndex::opens;
    container.invalidate(peopleIndexProvider);
    EXPECT_TRUE(testing::spinUntil([&] { return PushedIndex::opens > opens; }));
  }
  QStringList gridIds() const { return model->gridPage().value("args").toMap().value("ids").toStringList(); }
  QString gridKey() const { return model->gridPage().value("key").toString(); }
  // Puts icon, label and shortcut into one string for each row, so a single comparison covers the
  // whole menu and its order.
  std::vector<std::string> menu() {
    std::vector<std::string> rows;
    for (const auto& item : model->menuItems())
      rows.push_back(item.icon + " " + item.label + " " + item.shortcut);
    return rows;
  }
};

PeopleIndexPtr indexOf(std::vector<PersonEntry> people) {
  return std::make_shared<const people::PeopleIndex>(std::move(people));
}

TEST(PersonScreen, ShowsThePersonsPhotosAndReloadsTheGridOnlyWhenTheyChange) {
  PersonRig rig;
  EXPECT_EQ(rig.model->phase(), QStringLiteral("grid"));
  EXPECT_TRUE(rig.model->found());
  EXPECT_EQ(rig.model->title(), QStringLiteral("Ada"));
  EXPECT_EQ(rig.model->editTooltip(), QStringLiteral("Rename (F2)"));
  EXPECT_EQ(rig.gridIds().size(), 1234);
  EXPECT_EQ(rig.model->gridPage().value("args").toMap().value("scope"), QStringLiteral("files"));
  EXPECT_EQ(rig.menu(), (std::vector<std::string>{"merge Merge with someone M", "face Manage faces G",
                                                  "visibility_off Hide H"}));
  // The key stands for one grid: while it stays the same the grid is kept with its place, and a
  // new key means a new grid.
  const QString first = rig.gridKey();

  // A rename elsewhere: the title follows, the grid stays.
  auto renamed = person("p:ada", "Ada L", 1234);
  // The new entry has the same 1234 file ids, so only the name differs from the index before.
  rig.push(indexOf({renamed, person("p:bo", "Bo", 12)}));
  EXPECT_EQ(rig.model->title(), QStringLiteral("Ada L"));
  EXPECT_EQ(rig.gridKey(), first);

  // One more photo: a new grid over the new files.
  auto more = person("p:ada", "Ada L", 1235);
  // The first 1234 ids are the same again and one is added, which is enough to need a new grid.
  rig.push(indexOf({more}));
  EXPECT_NE(rig.gridKey(), first);
  EXPECT_EQ(rig.gridIds().size(), 1235);

  // Merged away: the last grid and title stay, without the person's controls.
  const QString last = rig.gridKey();
  // Ada is missing from this index. The model goes on showing what it last knew of her, and
  // found() turns false so that the controls go.
  rig.push(indexOf({person("p:bo", "Bo", 12)}));
  EXPECT_EQ(rig.model->phase(), QStringLiteral("grid"));
  EXPECT_FALSE(rig.model->found());
  EXPECT_EQ(rig.model->title(), QStringLiteral("Ada L"));
  EXPECT_EQ(rig.gridKey(), last);
  EXPECT_TRUE(rig.model->menuItems().empty());
  // The key still counts as taken although there is no one to act on, and the empty list of
  // questions proves that nothing came of it.
  EXPECT_TRUE(rig.model->keyPressed(Qt::Key_M, Qt::NoModifier, false));
  EXPECT_TRUE(rig.dialogs->asked.empty());
}

TEST(PersonScreen, APersonNeverShownIsNoLongerHereAndAnUnnamedOneOffersAName) {
  PersonRig gone("p:nobody");
  // Unlike someone merged away while on show, this key was never found, so there is no last grid
  // to keep.
  EXPECT_EQ(gone.model->phase(), QStringLiteral("gone"));
  EXPECT_TRUE(gone.model->gridPage().isEmpty());

  PersonRig group("c:1");
  EXPECT_EQ(group.model->title(), QStringLiteral("Unnamed person"));
  EXPECT_EQ(group.model->editTooltip(), QStringLiteral("Add a name (F2)"));
  PersonRig hidden("p:hid");
  EXPECT_EQ(hidden.menu().back(), "visibility Show again H");
}

TEST(PersonScreen, KeysRenameMergeHideAndOpenTheFacesThatFollowTheKey) {
  PersonRig rig("c:1");
  // No one in the index is called Cy, so the name is saved without a second question.
  rig.dialogs->name = "Cy";
  EXPECT_TRUE(rig.model->keyPressed(Qt::Key_F2, Qt::NoModifier, false));
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.changes.empty(); }));
  EXPECT_EQ(rig.dialogs->asked[0].title, "Add a name");
  EXPECT_EQ(rig.changes, std::vector<std::string>{"name c:1 Cy"});
  // The group became a person: the screen follows its new key.
  EXPECT_EQ(rig.model->key(), QStringLiteral("p:named"));

  // A held control key or an open text field leaves the press to others: false comes back and no
  // faces screen opens.
  EXPECT_FALSE(rig.model->keyPressed(Qt::Key_G, Qt::ControlModifier, false));
  EXPECT_FALSE(rig.model->keyPressed(Qt::Key_G, Qt::NoModifier, true));
  EXPECT_TRUE(rig.opened.empty());

  // A new rig, because the first one now follows "p:named", which its index does not hold.
  PersonRig ada;
  EXPECT_TRUE(ada.model->keyPressed(Qt::Key_G, Qt::NoModifier, false));
  EXPECT_EQ(ada.opened, std::vector<std::string>{"/people/p%3Aada/faces"});
  ASSERT_TRUE(ada.follow.follow);
  // Plays the faces screen reporting that its person now has another key; the model below it must
  // move along.
  ada.follow.follow("p:bo");
  EXPECT_EQ(ada.model->key(), QStringLiteral("p:bo"));
  EXPECT_EQ(ada.model->title(), QStringLiteral("Bo"));
  // Opened from the viewer: the faces lie above the shell as well.
  ada.location = "/person/p%3Abo";
  // The route begins with "/person/" now, since it is built from the current location and not from
  // a fixed start.
  ada.model->manageFaces();
  EXPECT_EQ(ada.opened.back(), "/person/p%3Abo/faces");
  // A callback kept past the screen changes nothing.
  auto kept = ada.follow.follow;
  // The copy outlives the model. Calling it afterwards must do nothing, and getting past that call
  // is the whole check.
  ada.model.reset();
  kept("p:ada");
}

TEST(PersonScreen, MergingWithSomeoneKeepsTheNamedPersonAsTarget) {
  // With two names or none the rule differs: of two named people the picked one stays, while of
  // two unnamed ones it is the one earlier in the index. For c:2 and c:1 that is c:1, and the
  // screen then follows the key which the merge returned.
  struct Case {
    const char* what;
    const char* shown;
    const char* pick;
    const char* change;
    const char* key;
  } cases[] = {
      {"named shown, unnamed picked", "p:ada", "c:1", "merge c:1 into p:ada", "p:ada"},
      {"unnamed shown, named picked", "c:1", "p:bo", "merge c:1 into p:bo", "p:bo"},
      {"both named", "p:ada", "p:bo", "merge p:ada into p:bo", "p:bo"},
      {"both unnamed", "c:2", "c:1", "merge c:2 into c:1", "p:made"},
  };
  for (const auto& c : cases) {
    PersonRig rig(c.shown);
    rig.dialogs->pick = c.pick;
    EXPECT_TRUE(rig.model->keyPressed(Qt::Key_M, Qt::NoModifier, false));
    ASSERT_TRUE(testing::spinUntil([&] { return !rig.changes.empty(); })) << c.what;
    EXPECT_EQ(rig.changes, std::vector<std::string>{c.change}) << c.what;
    EXPECT_EQ(rig.model->key().toStdString(), c.key) << c.what;
    // Two questions in a row: whom to merge with, then whether to go ahead.
    ASSERT_EQ(rig.dialogs->asked.size(), 2u) << c.what;
    // The candidates: everyone shown but the person, hidden people left out.
    EXPECT_EQ(rig.dialogs->asked[0].text.find("p:hid"), std::string::npos) << c.what;
    EXPECT_EQ(rig.dialogs->asked[0].text.find(c.shown), std::string::npos) << c.what;
    EXPECT_EQ(rig.dialogs->asked[1].label, "Merge") << c.what;
  }
  PersonRig ada;
  ada.model->mergeWithSomeone();
  ASSERT_FALSE(ada.dialogs->asked.empty());
  EXPECT_EQ(ada.dialogs->asked[0].title, "Merge Ada into");
  // Index order without Ada herself and without hidden Hal. The rig names no pick, so the flow
  // ends after this first question.
  EXPECT_EQ(ada.dialogs->asked[0].text, "p:bo c:1 c:2 c:3");
  // Nothing picked: nothing asked further, nothing changed.
  EXPECT_EQ(ada.dialogs->asked.size(), 1u);
  EXPECT_TRUE(ada.changes.empty());
}

TEST(PersonScreen, HidingClosesTheScreenShowingAgainKeepsIt) {
  PersonRig ada;
  ada.dialogs->answer = false;
  ada.model->hideOrShow();
  ASSERT_EQ(ada.dialogs->asked.size(), 1u);
  EXPECT_EQ(ada.dialogs->asked[0].title, "Hide Ada?");
  EXPECT_TRUE(ada.changes.empty());
  ada.dialogs->answer = true;
  ada.model->keyPressed(Qt::Key_H, Qt::NoModifier, false);
  // Leaving comes after the change is made, and exactly once. The refused question above must not
  // have counted.
  ASSERT_TRUE(testing::spinUntil([&] { return ada.left == 1; }));
  EXPECT_EQ(ada.changes, std::vector<std::string>{"hide p:ada"});

  PersonRig hidden("p:hid");
  hidden.model->hideOrShow();
  ASSERT_TRUE(testing::spinUntil([&] { return !hidden.changes.empty(); }));
  EXPECT_EQ(hidden.changes, std::vector<std::string>{"show p:hid"});
  // Showing someone again takes nothing away, so it is done without asking, and the screen stays.
  EXPECT_TRUE(hidden.dialogs->asked.empty());
  EXPECT_EQ(hidden.left, 0);

  // A failed hide leaves the screen open.
  PersonRig failing("p:bo");
  failing.failChanges = true;
  failing.model->hideOrShow();
  ASSERT_EQ(failing.dialogs->asked.size(), 1u);
  // The question was answered yes and the change then threw. Leaving here would make the failure
  // look like success.
  EXPECT_EQ(failing.left, 0);
}

TEST(PersonScreen, AnAnswerAfterTheScreenWentChangesNothing) {
  PersonRig rig("p:ada", sampleIndex(), true);
  // The rig's third argument put the real dialogs behind the model, so the request stays open and
  // its rows can be read from the signal.
  auto* dialogs = qobject_cast<ScreenPeopleDialogs*>(rig.model->dialogsObject());
  ASSERT_NE(dialogs, nullptr);
  QVariantList rows;
  QObject::connect(dialogs, &ScreenPeopleDialogs::mergeIntoAsked,
                   [&](const QString&, const QVariantList& asked) { rows = asked; });
  rig.model->mergeWithSomeone();
  // Four rows for p:bo, c:1, c:2 and c:3. Row 1 is c:1, whose label and count arrive as finished
  // text.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[1].toMap().value("name"), QStringLiteral("Unnamed person"));
  EXPECT_EQ(rows[1].toMap().value("count"), QStringLiteral("40"));
  // The sheet is still waiting for a choice when the model goes, so the flow must end there
  // without a merge.
  rig.model.reset();
  EXPECT_TRUE(rig.changes.empty());
}

// The launcher the person screen's page opens its model through, over a rig's index and changes.
struct PersonLauncherRig {
  std::string key;
  // The order matters: the rig is built from the key above it, and the launcher uses the rig's
  // container. The rig also has a model of its own for that key, which is not the one the page
  // shows.
  PersonRig rig{key};
  std::unique_ptr<PersonScreenLauncher> launcher;
  explicit PersonLauncherRig(std::string shown) : key(std::move(shown)) {
    launcher = std::make_unique<PersonScreenLauncher>([this](std::string key) {
      // Left without callbacks because the pictures never get as far as a change or a route; the
      // sheet is only opened.
      PeopleScreenChanges none;
      return std::make_unique<PersonScreenModel>(rig.container, std::make_shared<ScreenPeopleDialogs>(), none,
                                                 PersonScreenRoutes{}, std::move(key));
    });
  }
};

// Draws the person screen over a stand-in of the photo grid: its title bar with the edit button, and
// the merge-into sheet over it.
constexpr const char* kGridStandIn = R"(
import QtQuick
import Ombrel.Ui
FocusScope {
  property QtObject model: null
  property var routePage: null
  property bool canGoBack: false
  property Component titleAction: null
  property QtObject controller: null
  signal back()
  Rectangle { anchors.fill: parent; color: Theme.surface }
  Text {
    x: 16; height: 56; verticalAlignment: Text.AlignVCenter
    text: routePage && routePage.args ? routePage.args.title : ""
    font: Theme.titleLarge; color: Theme.onSurface
  }
  Loader { objectName: "standInAction"; x: parent.width - 56; y: 8; sourceComponent: titleAction }
  Grid {
    y: 64; x: 4; columns: 6; spacing: 2
    Repeater {
      model: routePage && routePage.args ? Math.min(18, routePage.args.ids.length) : 0
      Rectangle { width: 116; height: 116; color: Theme.surfaceContainerHigh }
    }
  }
})";

TEST(PersonScreen, DrawsItsStatesAndTheMergeSheetInBothPalettes) {
  testing::TempDir files;
  const QString standIn = QString::fromStdString((files.path() / "GridStandIn.qml").string());
  {
    // The inner scope closes the file, so its text is on disk before the QML engine reads it.
    QFile out(standIn);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kGridStandIn);
  }
  FeatureScreens::instance().add(QStringLiteral("TimelineScreen"), QUrl::fromLocalFile(standIn).toString());
  const char* const shots[] = {"person-screen-grid", "person-screen-gone", "person-screen-merge-into"};
  Theme::instance().setReducedMotion(true);
  for (const std::string name : shots) {
    PersonLauncherRig launch{name == "person-screen-gone" ? "p:nobody" : "p:ada"};
    testing::UiHarness ui;
    ui.engine().rootContext()->setContextProperty(QStringLiteral("personLauncher"), launch.launcher.get());
    ui.engine().rootContext()->setContextProperty(QStringLiteral("personKey"),
                                                  QString::fromStdString(launch.key));
    auto* window = ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/People/qml/PersonScreen.qml",
                                     {model: personLauncher, canGoBack: true,
                                      routePage: {key: "page-1", args: {key: personKey}}})
  })"),
                           720, 520);
    ASSERT_NE(window, nullptr) << name;
    // The page opens its model through the launcher and must do so once; until then there is
    // nothing to draw.
    ASSERT_TRUE(ui.settleUntil([&] { return launch.launcher->openCount() == 1; })) << name;
    // The edit button belongs to a person who was found, so waiting for it on the "gone" picture
    // would fail.
    if (name != "person-screen-gone")
      ASSERT_TRUE(ui.settleUntil([&] { return testing::findItem(window, QStringLiteral("personEdit")); }));
    ui.settle();
    if (name == "person-screen-merge-into") {
      auto* shown = testing::findItem(window, QStringLiteral("personScreen"));
      ASSERT_NE(shown, nullptr);
      // This model was made by the launcher, so it has to be fetched from the item on screen.
      // Calling the rig's own model would open no sheet here.
      auto* model = qobject_cast<PersonScreenModel*>(shown->property("person").value<QObject*>());
      ASSERT_NE(model, nullptr);
      model->mergeWithSomeone();
      // Rows are numbered from zero: with four candidates this is the last one, so the whole list
      // is there for the picture.
      ASSERT_TRUE(ui.settleUntil([&] { return testing::findItem(window, QStringLiteral("mergeIntoRow3")); }));
      ui.settle();
    }
    const QString problems = testing::screenshotsInBothPalettes(ui, QString::fromStdString(name));
    EXPECT_TRUE(problems.isEmpty()) << name << ": " << problems.toStdString();
    Theme::instance().setDark(false);
  }
  Theme::instance().setReducedMotion(false);
  // The registry is shared beyond this test and the file vanishes with its directory, so the entry
  // is emptied.
  FeatureScreens::instance().add(QStringLiteral("TimelineScreen"), QString());
}

}  // namespace ombrel::people_screen_test
