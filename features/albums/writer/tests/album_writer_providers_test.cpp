/*
 * Runs setCollectionCover() through the real provider and guard, once without keys and once with
 * them. It checks all that a caller can notice: the result, the log lines, the toasts and the op
 * left in the outbox.
 */
#include "features/albums/writer/album_writer_providers.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/fake_replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel {
namespace {

using sync::db::fixtures::TestIndex;

// Collects the toasts and counts the failure lines logged since it was made, so it has to exist
// before the action runs.
struct Seen {
  std::vector<std::string> toasts;
  ToastHostState host{[this] {
    // The host also reports when no toast is current, and such a call adds nothing.
    if (host.current()) toasts.push_back(host.current()->message);
  }};
  static std::atomic<size_t>& failures() {
    static std::atomic<size_t> count{0};
    // The static makes the handler go in once per process; one for each Seen would count every
    // line several times.
    static const bool installed = [] {
      Log::addHandler([](const LogRecord& record) {
        if (record.loggerName == "ombrel.albums" && record.message == "album action failed") ++failures();
      });
      return true;
    }();
    (void)installed;
    return count;
  }
  // The counter runs on across tests, so each Seen remembers where it began: with 1 earlier
  // failure and 1 new one, logLines() gives 2 - 1 = 1.
  size_t start = failures();
  size_t logLines() { return failures() - start; }
};

TEST(AlbumWriterProvider, ALockedLibraryTurnsACoverChangeIntoOneLogLineAndOneToast) {
  Log::setConsole(false);
  Seen seen;
  // Only the keys are overridden, as the provider throws on null keys before it asks for the
  // database or the op writer.
  ProviderContainer container({libraryKeysProvider.overrideWithValue(nullptr)});
  EXPECT_FALSE(QCoro::waitFor(setCollectionCover(container, "album", "file")));
  EXPECT_EQ(seen.logLines(), 1u);
  ASSERT_EQ(seen.toasts.size(), 1u);
  EXPECT_FALSE(seen.toasts[0].empty());
  Log::setConsole(true);
}

TEST(AlbumWriterProvider, AnUnlockedLibraryWritesTheCoverOp) {
  TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  auto rig = std::make_shared<sync::fakes::WriterRig>(*db);
  // Points at the rig's writer while owning the whole rig, so the rig lives as long as the
  // container uses the writer.
  std::shared_ptr<sync::OpWriter> writer(rig, &rig->writer);
  auto keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  ProviderContainer container({libraryKeysProvider.overrideWithValue(keys),
                               databaseProvider.overrideWithValue(db),
                               opWriterProvider.overrideWithValue(writer)});
  Seen seen;
  EXPECT_TRUE(QCoro::waitFor(setCollectionCover(container, "album", "file")));
  // The op waits in the outbox as unsent, which shows that the change was written and not just
  // reported as done.
  const auto outbox = sync::db::unsentOutbox(*index);
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_NE(outbox[0].opJson().find("collectionCoverSet"), std::string::npos);
  EXPECT_EQ(seen.toasts, std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrel
