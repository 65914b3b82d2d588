#pragma once

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/actions/db_file_actions.h"
#include "testing/src/fake_clock.h"

namespace ombrel::testing {

// What the actions told the person.
struct RecordedNotices final : ActionNotices {
  struct Told {
    std::string text;
    bool error = false;
    UndoEntryRef entry;   // none for a plain toast
    bool silent = false;  // pushed without a toast
  };
  std::vector<Told> told;
  void toast(const std::string& text, bool error) override { told.push_back({text, error, nullptr, false}); }
  void offerUndo(const std::string& text, UndoEntryRef entry) override {
    told.push_back({text, false, entry, false});
  }
  void pushUndo(UndoEntryRef entry) override { told.push_back({"", false, entry, true}); }
  const Told& last() const { return told.back(); }
};

struct ScriptedPickers final : ActionPickers {
  std::optional<std::string> album;
  std::optional<WallClock> date;
  bool confirmAnswer = true;
  std::vector<std::string> albumTitles;
  std::vector<std::optional<std::string>> excluded;
  std::vector<WallClock> dateStarts;
  std::vector<ActionQuestion> questions;
  QCoro::Task<std::optional<std::string>> pickAlbum(QObject*, std::string title,
                                                    std::optional<std::string> excludeId) override;
  QCoro::Task<std::optional<WallClock>> pickCaptureDate(QObject*, WallClock start) override;
  QCoro::Task<bool> confirm(QObject*, ActionQuestion question) override;
};

struct ScriptedBulkEdit final : library::BulkEditPrompt {
  std::optional<library::BulkEdit> answer;
  std::vector<std::pair<int, library::TagCounts>> shown;
  QCoro::Task<std::optional<library::BulkEdit>> showBulkEditSheet(QObject*, int count,
                                                                  library::TagCounts tagCounts) override;
};

// A real keyed index with the index replicator and op writer over real library keys, a store (memory unless
// one is given), and the file actions over them.
struct ActionsRig {
  explicit ActionsRig(storage::ObjectStore* store = nullptr);
  ~ActionsRig();

  void addAlbum(const std::string& id, const std::string& kind = "album");
  // A stored file in `albumId` with this metadata JSON object text.
  void addFile(const std::string& id, const std::string& albumId, const std::string& metaJson);
  Json meta(const std::string& id);
  std::optional<sync::db::FileRow> row(const std::string& id);
  bool inAlbum(const std::string& fileId, const std::string& albumId);
  // The kinds of the outbox's ops, oldest first.
  std::vector<std::string> outboxKinds();
  size_t outboxSize();
  // The metadata JSON a stored recovery record holds, opened with the library keys alone.
  Json recoveryRecordMeta(const std::string& fileId);
  void run(QCoro::Task<> task);
  // The actions again, over other pickers (the live dialogs).
  void usePickers(std::shared_ptr<ActionPickers> given);
  std::optional<std::string> check(const UndoEntryRef& entry);
  void undo(const UndoEntryRef& entry);
  void redo(const UndoEntryRef& entry);

  sync::db::fixtures::TestIndex index;
  std::shared_ptr<crypto::LibraryKeys> keys;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  sync::IndexReplicator replicator;
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock hlc;
  std::shared_ptr<sync::OpWriter> writer;
  storage::MemoryObjectStore memory;
  storage::ObjectStore& store;
  // Where addFile puts the file's objects; none: the store above.
  storage::ObjectStore* seedStore = nullptr;
  FakeClock clock{1'700'000'000'000};
  std::optional<int64_t> serverOffset;
  std::shared_ptr<RecordedNotices> notices = std::make_shared<RecordedNotices>();
  std::shared_ptr<ScriptedPickers> pickers = std::make_shared<ScriptedPickers>();
  std::shared_ptr<ScriptedBulkEdit> bulkEdit = std::make_shared<ScriptedBulkEdit>();
  std::vector<std::string> droppedLocal;
  // A file's link copies and the bucket holding them; none: no links.
  std::function<std::vector<std::string>(const std::string&)> linkCopies;
  std::shared_ptr<storage::ObjectStore> linkStore;
  std::shared_ptr<LibraryMetadataWriter> metadata;
  std::shared_ptr<LibraryPurge> purge;
  LibraryParts parts;
  std::shared_ptr<DbFileActions> actions;

 private:
  std::map<std::string, crypto::GuardedKey> collectionKeys_;
};

}  // namespace ombrel::testing
