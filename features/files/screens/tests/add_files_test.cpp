// "Add files" through the screen's controller with a fake chooser and import: what reaches the import,
// and the toast each outcome gives.
#include "features/files/screens/add_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace ombrel::files::add_files_test {

// Runs the real addPlainFiles steps and controller over fakes. The fakes read these fields when
// called, so a test may change them between adds; they also capture this, so a rig has to stay
// where it was built.
struct AddRig {
  // What the fake chooser returns; left empty, it stands for a chooser closed without a choice.
  std::vector<std::string> chosen;
  // The flag decides whether the toast is an error, and the text is shown as it is.
  folder_import::PlainFilesImport result{false, "2 files queued"};
  bool throws = false;
  std::vector<ImportProblem> problems;
  // One entry for each import that got past the throw, with its paths and target folder.
  std::vector<std::pair<std::vector<std::string>, FolderKey>> imported;
  std::vector<std::tuple<std::string, bool, std::optional<std::string>>> toasts;
  std::unique_ptr<FilesScreenController> controller;

  AddRig() {
    AddFilesSteps steps;
    // Copies: co_return of a member would move it away.
    steps.pick = [this]() -> QCoro::Task<std::vector<std::string>> { co_return std::vector(chosen); };
    steps.import = [this](std::vector<std::string> paths,
                          FolderKey folder) -> QCoro::Task<folder_import::PlainFilesImport> {
      // Thrown before anything is recorded, so a failed import leaves imported empty.
      if (throws) throw std::runtime_error("disk full");
      imported.emplace_back(std::move(paths), std::move(folder));
      co_return folder_import::PlainFilesImport(result);
    };
    steps.problems = [this] { return problems; };
    FilesScreenServices s;
    s.setFolder = [](FolderKey) {};
    s.toast = [this](std::string text, bool error, std::optional<std::string> action) {
      toasts.emplace_back(text, error, action);
    };
    // The steps are copied into the callback, since the local variable ends with the constructor.
    s.addFiles = [steps](FolderKey folder) { return addPlainFiles(steps, std::move(folder)); };
    controller = std::make_unique<FilesScreenController>(std::move(s));
    // Starts from an index built from an empty list of files.
    controller->setIndex(FilesIndex::build("[]", {}));
  }
  // Blocks until the whole add has finished, so a test can check imports and toasts on the next
  // line.
  void add() { QCoro::waitFor(controller->runAddFiles()); }
};

// The choice stays empty, so neither an import nor a toast may follow.
TEST(AddFiles, AClosedChooserImportsNothing) {
  AddRig rig;
  rig.add();
  EXPECT_TRUE(rig.imported.empty());
  EXPECT_TRUE(rig.toasts.empty());
}

TEST(AddFiles, LocalFilesGoIntoTheFolderShownAndTheToastSaysWhatWasQueued) {
  AddRig rig;
  // Set before the add, because the import's target comes from the folder the controller shows and
  // not from the chooser.
  rig.controller->setFolder(std::string("folder-1"));
  rig.chosen = {"/home/me/report.pdf", "/home/me/notes.txt"};
  rig.add();
  // Stops the test here if nothing was imported, as the next lines read the first entry.
  ASSERT_EQ(rig.imported.size(), 1u);
  EXPECT_EQ(rig.imported[0].first, (std::vector<std::string>{"/home/me/report.pdf", "/home/me/notes.txt"}));
  EXPECT_EQ(rig.imported[0].second, FolderKey("folder-1"));
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0],
            std::make_tuple(std::string("2 files queued"), false, std::optional<std::string>()));
}

TEST(AddFiles, ProblemsAndFailuresToastAsErrors) {
  struct Case {
    folder_import::PlainFilesImport result;
    std::vector<ImportProblem> problems;
    bool throws;
    std::string text;
    std::optional<std::string> action;
  };
  // The flag and the problems act separately. The first two cases share a text and are both
  // errors, but only the one with a listed problem offers "Details". In the last case the import
  // throws, and a fixed sentence replaces both the result's text and the exception's "disk full".
  for (const auto& c : {
           Case{{true, "1 file queued, 1 could not be added"},
                {{"a folder", "This is a folder.", "/home/me/a folder"}},
                false,
                "1 file queued, 1 could not be added",
                "Details"},
           Case{{true, "1 file queued, 1 could not be added"},
                {},
                false,
                "1 file queued, 1 could not be added",
                std::nullopt},
           Case{{true, "Unlock the library before scanning."},
                {},
                false,
                "Unlock the library before scanning.",
                std::nullopt},
           Case{{}, {}, true, "Could not add the files.", std::nullopt},
       }) {
    // A fresh rig for each case, so that exactly one toast can be expected below.
    AddRig rig;
    rig.chosen = {"/home/me/report.pdf"};
    rig.result = c.result;
    rig.problems = c.problems;
    rig.throws = c.throws;
    rig.add();
    ASSERT_EQ(rig.toasts.size(), 1u) << c.text;
    const auto& [text, error, action] = rig.toasts.front();
    EXPECT_TRUE(error) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(action, c.action) << c.text;
  }
}

TEST(AddFiles, DetailsAsksThePageForTheProblemsOfTheLastAdd) {
  AddRig rig;
  // Two paths are chosen and one is refused, so the title checked below must count the problems,
  // 1, and not the choices, 2.
  rig.chosen = {"/home/me/report.pdf", "/home/me/a folder"};
  rig.result = {true, "1 file queued, 1 could not be added"};
  rig.problems = {{"a folder", "This is a folder.", "/home/me/a folder"}};
  int asked = 0;
  // Sender and receiver share a thread, so the signal arrives within toastAction() and asked can
  // be checked straight after.
  QObject::connect(rig.controller.get(), &FilesScreenController::problemsRequested, [&] { ++asked; });
  rig.add();
  EXPECT_EQ(rig.controller->problemsTitle(), "1 item was not imported");
  ASSERT_EQ(rig.controller->problems().size(), 1);
  EXPECT_EQ(rig.controller->problems()[0].toMap().value("name").toString(), "a folder");
  rig.controller->toastAction("Details");
  EXPECT_EQ(asked, 1);
  // An add that went through leaves nothing to show.
  rig.result = {false, "1 file queued"};
  // Cleared along with the new result, because the fake would otherwise report the old problem
  // again.
  rig.problems.clear();
  rig.add();
  EXPECT_TRUE(rig.controller->problems().isEmpty());
  // The same press after a clean add must not send the signal, so asked stays at 1.
  rig.controller->toastAction("Details");
  EXPECT_EQ(asked, 1);
}

}  // namespace ombrel::files::add_files_test
