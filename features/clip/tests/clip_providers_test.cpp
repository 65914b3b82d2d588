/*
 * Runs the clip providers in a real ProviderContainer over a test index and tiny model files in a
 * temporary folder. The fixture hands both in as overrides; a test then writes or deletes the row
 * under kClipSearchOnKey and watches what the listeners receive. Results arrive asynchronously, so
 * spinUntil waits for one state before the test goes on to the next.
 */
#include "features/clip/providers/clip_providers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::clip_providers_testing {
namespace {

using ombrel::testing::spinUntil;

// files stays null until modelWith runs, which is how a test says that there is no model at all.
struct ClipProvidersTest : ::testing::Test {
  sync::db::fixtures::TestIndex index;
  ombrel::testing::TempDir dir;
  std::shared_ptr<ClipModelFiles> files;

  // Model files of a few bytes each, the given halves complete on disk.
  void modelWith(const ClipParts& present) {
    // The text half consists of two files and the image half of one, so asking for vision alone
    // writes three bytes to vision.onnx and nothing else.
    std::vector<ClipFile> table{{ClipPart::vision, "vision.onnx", "v", 3, std::string(64, 'a')},
                                {ClipPart::text, "text.onnx", "t", 4, std::string(64, 'b')},
                                {ClipPart::text, "tokenizer.json", "k", 5, std::string(64, 'c')}};
    auto folder = dir / "clip-1";
    std::filesystem::create_directories(folder);
    for (const auto& file : table)
      if (present.count(file.part))
        std::ofstream(folder / file.localName) << std::string(size_t(file.size), 'x');
    files = std::make_shared<ClipModelFiles>(
        folder, table, [](const ClipFile&) { return std::string(); }, UiTimers::system());
  }
  // Reads files as it stands now, so modelWith has to come first. The database pointer has an
  // empty deleter because index owns the database; the container is local to the test body and
  // goes before the fixture.
  std::vector<ProviderOverride> overrides() {
    return {databaseProvider.overrideWithValue(
                std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {})),
            clipModelsProvider.overrideWithValue(files)};
  }
  // Runs before the members are destroyed, so work left in the blocking pool ends while the index
  // and the folder still exist.
  ~ClipProvidersTest() override { EXPECT_TRUE(blockingPool().waitForDone(60'000)); }
};

TEST_F(ClipProvidersTest, WithoutModelFilesOneEmptyStatusNoScannerAndNoSearcher) {
  // With the switch on, the null searcher below comes from the absent model and not from the
  // setting.
  index->putKv(kClipSearchOnKey, "1");
  ProviderContainer container(overrides());
  std::vector<ClipModelStatus> statuses;
  auto kept = container.listen(
      clipModelStatusProvider,
      [&](const AsyncValue<ClipModelStatus>& value) {
        if (value.hasData()) statuses.push_back(*value.value());
      },
      true);
  std::shared_ptr<ClipSearch> search;
  auto searched = container.listen(
      clipSearchProvider, [&](const std::shared_ptr<ClipSearch>& value) { search = value; }, true);
  ASSERT_TRUE(spinUntil([&] { return container.read(clipSearchOnProvider).hasData(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(statuses, (std::vector<ClipModelStatus>{ClipModelStatus{}}));
  EXPECT_EQ(container.read(clipModelsOrNullProvider), nullptr);
  EXPECT_EQ(container.read(clipScannerProvider), nullptr);
  EXPECT_EQ(search, nullptr);
}

TEST_F(ClipProvidersTest, AnyTextUnderTheKeyIsOnAndTheSearcherNeedsTheTextHalf) {
  modelWith({ClipPart::vision});
  ProviderContainer container(overrides());
  std::optional<bool> on;
  auto watched = container.listen(
      clipSearchOnProvider,
      [&](const AsyncValue<bool>& value) {
        if (value.hasData()) on = *value.value();
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return on.has_value(); }));
  EXPECT_FALSE(*on);
  // The stored text is empty, yet the row now exists, and that is enough to turn the switch on.
  index->putKv(kClipSearchOnKey, "");
  ASSERT_TRUE(spinUntil([&] { return on == true; }));
  EXPECT_TRUE(container.read(clipScanHereProvider).value().value_or(false));
  // Only the image half: no searcher.
  EXPECT_EQ(container.read(clipSearchProvider), nullptr);
  EXPECT_TRUE(files->status().parts.count(ClipPart::vision));
}

TEST_F(ClipProvidersTest, TheSearcherComesWithTheTextHalfAndGoesWhenSwitchedOff) {
  modelWith({ClipPart::vision, ClipPart::text});
  index->putKv(kClipSearchOnKey, "1");
  ProviderContainer container(overrides());
  std::shared_ptr<ClipSearch> search;
  int builds = 0;
  auto watched = container.listen(
      clipSearchProvider,
      [&](const std::shared_ptr<ClipSearch>& value) {
        search = value;
        ++builds;
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return search != nullptr; }));
  // A second owner keeps the searcher alive after the provider drops it, so textSettled can still
  // be asked.
  auto kept = search;
  sync::db::deleteKv(*index, kClipSearchOnKey);
  ASSERT_TRUE(spinUntil([&] { return search == nullptr; }));
  watched.close();
  // The text half of a few bytes does not open; its closing follows once that is known.
  ASSERT_TRUE(spinUntil([&] { return kept->textSettled(); }));
  QCoreApplication::processEvents();
}

TEST(ClipProviders, OnlyTheEndOfASyncRoundThatAppliedOperationsRechecksShards) {
  EXPECT_TRUE(clipSyncRoundApplied(true, false, 3));
  EXPECT_FALSE(clipSyncRoundApplied(true, false, 0));   // nothing new arrived
  EXPECT_FALSE(clipSyncRoundApplied(false, false, 3));  // the same finished round told again
  EXPECT_FALSE(clipSyncRoundApplied(true, true, 3));    // still running
}

TEST_F(ClipProvidersTest, OpeningNeedsAPartAndEveryHalfItNames) {
  modelWith({ClipPart::text});
  std::optional<std::string> error;
  // State goes in as parameters, which live in the coroutine frame; captures would die with the
  // temporary lambda at the end of the statement, perhaps while the coroutine is suspended.
  [](std::shared_ptr<ClipModelFiles> files, std::optional<std::string>* error) -> QCoro::Task<> {
    for (ClipParts parts : {ClipParts{}, ClipParts{ClipPart::vision}}) {
      try {
        co_await openClipEmbedder(files, parts);
        *error = "opened";
      } catch (const ClipModelMissing& missing) {
        *error = error->value_or("") + clipPartText(missing.part());
      } catch (const std::invalid_argument& e) {
        *error = std::string(e.what()) + "; ";
      }
    }
  }(files, &error);
  // The empty set fails first and stores "no part to open; ", then the vision set appends
  // "ClipPart.vision". Finding "ClipPart" therefore means that both rounds are over.
  ASSERT_TRUE(spinUntil([&] { return error && error->find("ClipPart") != std::string::npos; }));
  EXPECT_EQ(*error, "no part to open; ClipPart.vision");
}

}  // namespace
}  // namespace ombrel::clip_providers_testing
