// The import of a memory card's new files to queued uploads: CardImportController::importCard of a card of
// 300 files of 12 MB (the listing, the known list, the question before a large copy, then the app's real
// import controller staging each file into the drop inbox and queueing it into the card's album, and the
// known list written), against `cp -r` of the same DCIM folder to the drop inbox's disk, in the same run.
// Goal: at most 1.2 times by wall. The file count scales with a count as the first argument
// (OMBREL_BENCH_FILES likewise); the disk needs about three times count × 12 MB while it runs.

#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/tests/core_test_support.h"
#include "core_sync/src/db/query_rows.h"
#include "features/camera/cable/card_import.h"
#include "features/folder_import/control/import_controller.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

constexpr int64_t kFileBytes = 12'000'000;

void writeCard(const fs::path& dcim, int files) {
  fs::create_directories(dcim / "100CANON");
  std::string block(1 << 20, '\0');
  randombytes_buf(block.data(), block.size());
  for (int i = 0; i < files; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    std::ofstream out(dcim / "100CANON" / name, std::ios::binary);
    for (int64_t written = 0; written < kFileBytes;) {
      // Each file differs in every mebibyte, so no two share a content.
      std::memcpy(block.data(), &i, sizeof i);
      std::memcpy(block.data() + sizeof i, &written, sizeof written);
      const auto n = static_cast<std::streamsize>(std::min<int64_t>(kFileBytes - written, 1 << 20));
      out.write(block.data(), n);
      written += n;
    }
  }
}

int64_t queuedRows(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) {
    return sync::db::countOf(context, "SELECT count(*) FROM upload_queue");
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  QCoreApplication app(argc, argv);
  const int files = bench::benchFiles(argc, argv, 300);
  testing::TempDir dir;
  const fs::path root = dir / "EOS_DIGITAL";
  const fs::path dcim = root / "DCIM";
  writeCard(dcim, files);

  testing::Device device;
  testing::await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  device.extraOverrides = folder_import::folderImportRootOverrides();
  device.restart();
  device.start();
  auto db = device.container().read(databaseProvider);
  db->putKv("uploadsPaused", "1");
  auto& controller = *device.container().read(folder_import::importControllerProvider);

  // The peer: the same files copied beside the drop inbox, on the same disk, then removed again.
  const fs::path inboxDisk = device.support() / "peer_copy";
  const std::string cp = "cp -r '" + dcim.string() + "' '" + inboxDisk.string() + "'";
  // Written pages reach the disk before each side, so neither pays for what came before it.
  ::sync();
  const double stolenBefore = bench::stolenSeconds();
  const bench::Cost peer = bench::measure(bench::CpuOf::processAndChildren, [&] {
    if (std::system(cp.c_str()) != 0) std::printf("cp failed\n");
  });
  fs::remove_all(inboxDisk);

  const fs::path recordsFile = dir / "support" / camera::kCardRecordsFile;
  folder_import::FolderAccess access;
  camera::CardImportServices s;
  s.records = [&]() -> QCoro::Task<camera::CardRecords> {
    co_return camera::readCardRecordsFile(recordsFile).records;
  };
  s.updateRecord = [&](std::string uuid, std::string name,
                       std::function<camera::CardRecord(const camera::CardRecord&)> change) -> QCoro::Task<> {
    auto all = camera::readCardRecordsFile(recordsFile).records;
    auto it = all.find(uuid);
    const camera::CardRecord old =
        it != all.end() ? it->second : camera::CardRecord{.uuid = uuid, .name = name};
    all.insert_or_assign(uuid, change(old));
    camera::writeCardRecordsFile(recordsFile, all);
    co_return;
  };
  s.grant = [](std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    co_return std::nullopt;
  };
  s.access = &access;
  s.readable = [](const std::string&) { return true; };
  s.database = [&]() { return db.get(); };
  s.supportFolder = [&]() { return (dir / "support").string(); };
  s.freeBytes = [](std::string) -> QCoro::Task<std::optional<int64_t>> { co_return std::nullopt; };
  s.readModel = [](std::string) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
  s.cameras = []() -> QCoro::Task<std::vector<camera::CameraConfig>> { co_return {}; };
  s.saveCamera = [](camera::CameraConfig) -> QCoro::Task<> { co_return; };
  s.importSourced = [&](folder_import::SourcedRequest request) {
    return controller.importSourced(std::move(request));
  };
  s.setActivity = [](const std::optional<std::string>&) {};
  s.toast = [](camera::CardToast) {};
  s.unlocked = [] { return true; };
  s.nowMs = [] { return int64_t(1'767'000'000'000); };
  camera::CardImportController cards(std::move(s));
  int asked = 0;
  ::sync();
  const bench::Cost ours = bench::measure(bench::CpuOf::processAndChildren, [&] {
    QCoro::waitFor(cards.importCard(camera::makeCardVolume(root.string(), "EOS", "1234-ABCD"),
                                    [&](int64_t, int64_t) -> QCoro::Task<bool> {
                                      ++asked;
                                      co_return true;
                                    }));
  });
  const int64_t queued = queuedRows(*db);
  if (cards.state().step != camera::CardStep::done || queued != files) {
    std::printf("the import queued %lld of %d files: %s\n", static_cast<long long>(queued), files,
                cards.state().message.value_or("").c_str());
    return 1;
  }

  bench::RatioReport report;
  report.what = "the import of a card of " + bench::groupedCount(files) + " files of 12 MB to queued uploads";
  report.ours = "CardImportController::importCard: listing, known list, " + std::to_string(asked) +
                " question, the import controller's importSourced (staged into the drop inbox, queued)";
  report.peer = "cp -r DCIM <a folder beside the drop inbox>";
  report.goal = bench::atMost(1.2);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back(
      "one run each, the peer first, the disk synced before each; neither side syncs itself; the peer's CPU "
      "is cp's");
  bench::printRatio(report);
  return 0;
}
