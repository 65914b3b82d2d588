// The "Keep in" dialog on an album of 100,000 files with 3 stores:
// - opening it (loadKeepIn: the album's files, their placement and kinds; the dialog model's ticks, tallies,
//   rows and footer) against PlacedFile::load of the same ids alone: at most 1.3 times;
// - one toggle (the tallies again, the rows and footer read as QML reads them) against a 16.7 ms frame: at
//   most 1 frame.
// A tenth of the files have a rule of their own; the files are copies of one real row. Files scale with a
// count as the first argument (OMBREL_BENCH_FILES too).
#include <sodium.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/placement.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/stores/screens/keep_in_dialog.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;

constexpr int kRounds = 3;
constexpr int kToggles = 40;
// About 16.7 ms, the time of one frame at 60 Hz.
constexpr double kFrameSeconds = 1.0 / 60.0;

// Each store is backed by memory, so no network or disk store takes part in the timings. The home
// store gets the library role and the others the photos role.
stores::StoreEntry entryOf(const std::string& id, bool home, int colour) {
  stores::StoreEntry entry;
  entry.id = id;
  entry.name = home ? "Home bucket" : "Photos " + id;
  entry.home = home;
  entry.role = home ? storage::StoreRole::library : storage::StoreRole::photos;
  entry.colour = colour;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  const int files = bench::benchFiles(argc, argv, 100'000);
  testing::TempDir dir;
  auto db = std::make_shared<sync::db::LibraryDb>(
      (dir / "index.sqlite").string(),
      sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  auto crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*db, *crypto};
  // The time source is a constant, so the operations written here don't depend on the machine's
  // clock.
  sync::HlcClock hlc{"dev-1", [] { return int64_t{1'800'000'000'000}; }};
  auto writer = std::make_shared<sync::OpWriter>(*db, replicator, hlc, "dev-1");

  // The keys form a chain: the master key wraps the album's key, which wraps the file's key. The
  // album's name is sealed with the album's key and the file's metadata with the file's key.
  auto albumKey = crypto::GuardedKey::random();
  auto album = std::make_shared<sync::CollectionCreated>();
  album->collectionId = "trip";
  album->collectionKind = "album";
  album->collectionKeyByMasterKey = crypto->wrapJson(albumKey, keys.masterKey());
  album->name = base64Encode(crypto::sealBlob(Bytes{'T'}, albumKey, "collections/trip/name"));
  writer->write(album);
  auto fileKey = crypto::GuardedKey::random();
  auto op = std::make_shared<sync::FileAdded>();
  op->fileId = "template";
  op->collectionId = "trip";
  op->fileKeyByCollectionKey = crypto->wrapJson(fileKey, albumKey);
  op->meta = base64Encode(crypto::sealBlob(Bytes{'{', '}'}, fileKey, "files/template/meta"));
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  op->originalBytes = 3'000'000;
  // One file goes through the real writer, so its row has the shape the writer gives it. The album
  // is written first, as the file refers to it by id.
  writer->write(op);
  // The other files are copies of the first row, each in the album; the load reads rows, not what made them.
  db->call([&](sync::db::DbContext& context) {
    // Set before the copying, so every copy inherits these values.
    context.execute(
        "UPDATE files SET content_hash = 'h', size_bytes = 2990000, kind = 'image' WHERE id = 'template'");
    // The column list is read from the table itself, so a new column is copied without a change
    // here. Each column selects itself from the template, except id and kind: for columns id,
    // kind, size_bytes the values become 'f' || n, the CASE expression and size_bytes. Every
    // seventh file is a video, 14,285 of 100,000.
    std::string columns, values;
    for (auto& row : context.select("PRAGMA table_info(files)")) {
      const std::string name = sync::db::convertText(row["name"]);
      columns += (columns.empty() ? "" : ", ") + name;
      std::string value = name;
      if (name == "id") value = "'f' || n";
      if (name == "kind") value = "CASE WHEN n % 7 = 0 THEN 'video' ELSE kind END";
      values += (values.empty() ? "" : ", ") + value;
    }
    // The same for the memberships, where just file_id is replaced. It must be built like the
    // files' ids, or the links would point at no file.
    std::string linkColumns, linkValues;
    for (auto& row : context.select("PRAGMA table_info(file_collections)")) {
      const std::string name = sync::db::convertText(row["name"]);
      linkColumns += (linkColumns.empty() ? "" : ", ") + name;
      linkValues += (linkValues.empty() ? "" : ", ") + (name == "file_id" ? std::string("'f' || n") : name);
    }
    const std::string count = std::to_string(files);
    // One transaction for all the rows, so they are committed once and not per statement.
    context.transaction([&] {
      // The recursive query counts from 1 to the number of files, and joining it with the single
      // template row gives one copy per number. The new ids never equal 'template', so the copies
      // don't multiply.
      context.execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + count +
                      ") INSERT INTO files (" + columns + ") SELECT " + values +
                      " FROM c, files WHERE files.id = 'template'");
      context.execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + count +
                      ") INSERT INTO file_collections (" + linkColumns + ") SELECT " + linkValues +
                      " FROM c, file_collections WHERE file_id = 'template'");
      // The template can go only now, since both inserts above read from it. Without these deletes
      // the album would hold one file more than the count checked below.
      context.execute("DELETE FROM file_collections WHERE file_id = 'template'");
      context.execute("DELETE FROM files WHERE id = 'template'");
      // Counts in tens, so f10, f20 and so on get a rule: 10,000 rules for 100,000 files. Each
      // names lib and st1 but not st2, so the stores differ in what they hold.
      context.execute(
          "WITH RECURSIVE c(n) AS (SELECT 10 UNION ALL SELECT n + 10 FROM c WHERE n + 10 <= " + count +
          ") INSERT INTO placement_rules (scope, target_id, stores, hlc) SELECT 'file', 'f' || n, "
          "'lib,st1', 'h' FROM c");
    });
  });

  // The store ids must match those in the placement rules above and in the toggles below.
  const stores::LibraryStores library{
      "lib",
      "lib",
      std::nullopt,
      {entryOf("lib", true, 0), entryOf("st1", false, 1), entryOf("st2", false, 2)}};
  const stores::KeepTarget target = stores::KeepCollection{"trip", "Trip"};
  // The same ids as the SQL made, built ahead of the timing so the peer isn't charged for them.
  std::vector<std::string> ids;
  for (int n = 1; n <= files; ++n)
    ids.push_back("f" + std::to_string(n));

  // Filled by the measured lambdas and read afterwards, to check that both sides handled every
  // file.
  size_t rows = 0, placed = 0;
  std::unique_ptr<stores::KeepInDialogModel> model;
  // The count is taken before the inputs are moved into the model. The model outlives the lambda
  // because the toggles use the last one. Replacing it destroys the previous model inside the
  // measured time, just as the peer's result is destroyed inside its own.
  auto ours = [&] {
    auto inputs = stores::loadKeepIn(*db, library, target);
    placed = inputs.placed.size();
    model = std::make_unique<stores::KeepInDialogModel>(nullptr, std::move(inputs));
    rows = static_cast<size_t>(model->rows().size() + model->footer().size());
  };
  size_t loaded = 0;
  auto peer = [&] {
    loaded = sync::PlacedFile::load(*db, "lib", sync::PlacedFileLoad{ids, std::nullopt}).size();
  };
  // An untimed run of each side first, so neither pays alone for cold caches. It also means that
  // every timed opening has an earlier model to destroy.
  ours();
  peer();

  // Read after the setup and the warm-up, so time stolen during those isn't counted against the
  // opening.
  const double stolenBefore = bench::stolenSeconds();
  // The huge start values make the first round of each side the best so far.
  bench::Way opening{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    auto one = [&](bool mine) {
      const bench::Cost cost =
          mine ? bench::measure(bench::CpuOf::process, ours) : bench::measure(bench::CpuOf::process, peer);
      bench::Cost& best = mine ? opening.ours : opening.peer;
      if (cost.wall < best.wall) best = cost;
    };
    // The leading side changes with each round: ours then peer, peer then ours, ours then peer. A
    // drift in the machine's speed thus doesn't always fall on the same side.
    one(round % 2 == 0);
    one(round % 2 != 0);
  }
  bench::RatioReport report;
  report.what = "opening Keep in on an album of " + bench::groupedCount(files) +
                " files, 3 stores (best of " + std::to_string(kRounds) + ", in turns)";
  report.ours =
      "loadKeepIn (rule tree, the album's files, PlacedFile::load with the kinds of the rows it reads) and "
      "KeepInDialogModel "
      "(ticks, tallies) with its rows and footer";
  report.peer = "PlacedFile::load(db, \"lib\", {the same ids})";
  report.goal = bench::atMost(1.3);
  report.ways = {opening};
  report.stolenBefore = stolenBefore;
  // The ratio means something just when both sides loaded the whole album and the dialog has at
  // least three lines, rows and footer together. If, say, the peer loaded 99,999 of 100,000, the
  // note is marked and the exit code is 1.
  const bool whole = placed == size_t(files) && loaded == size_t(files) && rows >= 3;
  report.notes.push_back("placed: ours " + std::to_string(placed) + ", peer " + std::to_string(loaded) +
                         (whole ? "" : "; UNEXPECTED: not every file"));
  bench::printRatio(report);

  // One toggle: the tallies again and what QML reads of them; the worst of many, each store in turn.
  bench::Cost worst;
  // The toggles take st1 and st2 in turn, 20 times each; the home store is not toggled.
  const std::vector<QString> storeIds{"st1", "st2", "st1", "st2"};
  for (int n = 0; n < kToggles; ++n) {
    // Toggling and reading back run on this thread, so CPU is counted for it alone. The rows and
    // footer are read inside the measurement because a toggle on screen needs them too.
    const bench::Cost cost = bench::measure(bench::CpuOf::thread, [&] {
      model->toggle(storeIds[n % storeIds.size()]);
      rows = static_cast<size_t>(model->rows().size() + model->footer().size());
    });
    // The slowest toggle is kept, not the fastest, because a single slow one is enough to miss a
    // frame.
    if (cost.wall > worst.wall) worst = cost;
  }
  bench::RatioReport toggle;
  toggle.what = "one toggle in that dialog (the worst of " + std::to_string(kToggles) + ")";
  toggle.ours = "KeepInDialogModel::toggle (the tallies of every file) and its rows and footer read again";
  toggle.peer = "one 16.7 ms frame";
  toggle.goal = bench::atMost(1.0);
  // The peer is a fixed frame time for both wall and CPU, so the ratio reads as a share of a
  // frame: a 4 ms toggle gives 0.24.
  toggle.ways = {{"", worst, {kFrameSeconds, kFrameSeconds}}};
  bench::printRatio(toggle);
  // The exit code tells whether all files were loaded; the measured ratios don't change it.
  return whole ? 0 : 1;
}
