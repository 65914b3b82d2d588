// A pull of many 5 MiB files from the stand-in PTP/IP camera to queued hand-overs (copy, content hash,
// taken record), against GetObject of the same files by the bare client plus `b2sum -l 256` of each, in the
// same run. Prints both sides' wall and CPU-seconds and the time ratio (goal: at most 1.3).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/sodium.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "features/camera/pull/camera_pull.h"
#include "testing/src/cameras/ptpip_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;

// Returns the bytes unchanged in both directions, so the pull's time contains no encryption, which
// the peer doesn't do either.
class PlainSealer final : public sync::SyncCrypto {
 public:
  Bytes sealMessage(ByteView plain, std::string_view) const override {
    return Bytes(plain.begin(), plain.end());
  }
  Bytes openMessage(ByteView sealed, std::string_view) const override {
    return Bytes(sealed.begin(), sealed.end());
  }
};

// Joining always fails and no gateway is known; main instead gives the camera's host and port
// directly in the config.
class NoWifi final : public camera::CameraChannel {
 public:
  void join(const std::string&, const std::string&) override {
    throw camera::CameraChannelError("unavailable");
  }
  void leave(const std::string&) override {}
  void wifiSettings() override {}
  std::optional<std::string> gateway() override { return std::nullopt; }
  std::optional<std::string> scanCode(const std::string&) override { return std::nullopt; }
};

// The app around the pull: the import takes every hand-over at once.
class BenchServices final : public camera::CameraPullServices {
 public:
  // Members are initialised in the order of their declaration, so folder_ is set before db_ opens
  // the index file. The key is a fixed one of 32 bytes.
  explicit BenchServices(const std::filesystem::path& folder)
      : folder_(folder),
        db_((folder / "index.sqlite").string(),
            sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 3)))) {}
  // Sum of the paths handed over, which main compares with the number of files to tell whether the
  // pull was complete.
  int64_t queued = 0;
  bool unlocked() override { return true; }
  sync::db::LibraryDb& db() override { return db_; }
  const sync::SyncCrypto& crypto() override { return sealer_; }
  std::string deviceId() override { return "bench"; }
  std::filesystem::path cacheFolder() override { return folder_ / "cache"; }
  std::vector<int> ptpIpGuid() override { return {}; }
  void addCameraWifiHold() override {}
  void removeCameraWifiHold() override {}
  // Reports no content as already held, so no file can be passed over on that ground.
  std::set<std::string> heldHashes(const camera::CameraConfig&) override { return {}; }
  void saveCamera(const camera::CameraConfig&) override {}
  std::string cameraAlbum(const camera::CameraConfig&) override { return "album"; }
  // Accepts every path and returns their full number; nothing is read or copied here, so the
  // import adds next to nothing to the measured time.
  int importContribution(const std::vector<std::string>& paths, const std::string&, const std::string&,
                         const std::string&) override {
    queued += static_cast<int64_t>(paths.size());
    return static_cast<int>(paths.size());
  }
  void setActivity(const std::optional<std::string>&) override {}
  void drainUploads() override {}
  void setLibrarySetting(const std::string&, const std::string&) override {}
  bool showsCameraOrAlbum(const camera::CameraConfig&, const std::optional<std::string>&) override {
    return true;
  }
  void toast(const camera::CameraToast&) override {}

 private:
  std::filesystem::path folder_;
  sync::db::LibraryDb db_;
  PlainSealer sealer_;
};

}  // namespace

int main(int argc, char** argv) {
  crypto::ensureSodium();
  const int files = bench::benchFiles(argc, argv, 2000);
  // 64 KiB of each file, repeated 80 times: 5 MiB a file without holding every file in memory.
  Bytes block = crypto::randomBytes(64 * 1024);
  testing::PtpStandInScript script;
  script.dataPacket = 1 << 20;
  // Handles run from 1 to files, and the peer's loop below asks for the same range.
  for (int i = 1; i <= files; ++i) {
    char name[16];
    // The name keeps four digits, so names repeat beyond 9999 files: 12345 becomes IMG_2345.JPG.
    // The handles stay unique.
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i % 10000);
    // Each file differs in its first bytes, so every content hash is new.
    std::string data(block.begin(), block.end());
    // Overwrites the first four bytes of this file's own copy of the block; the shared block stays
    // as it was.
    std::memcpy(data.data(), &i, sizeof i);
    script.objects.push_back({.handle = static_cast<uint32_t>(i),
                              .name = name,
                              .captureDate = "20240305T070809",
                              .data = data,
                              .repeat = 80});
  }
  testing::PtpIpStandIn stand(script);
  // Declared before the services, so the database inside it is closed before the folder goes.
  testing::TempDir dir;

  const double stolenBefore = bench::stolenSeconds();
  // Child processes are included because b2sum runs through std::system, outside this process.
  bench::Cost peer = bench::measure(bench::CpuOf::processAndChildren, [&] {
    camera::PtpIpClient client("127.0.0.1", stand.port(), {});
    client.open();
    // One path serves all files and is removed after each, so the peer never keeps more than one
    // copy on disk.
    const std::string file = (dir / "object.jpg").string();
    // The length is in bits, giving the 32-byte digest that matches the pull's BLAKE2b-256.
    const std::string hash = "b2sum -l 256 '" + file + "' > /dev/null";
    for (int i = 1; i <= files; ++i) {
      client.getObject(static_cast<uint32_t>(i), file);
      if (std::system(hash.c_str()) != 0) std::printf("b2sum failed\n");
      std::filesystem::remove(file);
    }
    client.close();
  });

  // Built outside the measurement, so opening the database isn't charged to the pull.
  BenchServices services(dir.path());
  NoWifi wifi;
  camera::CameraAddresses addresses;
  camera::CameraPull pull(services, wifi, camera::standardSessions(addresses));
  camera::CameraConfig config = camera::CameraConfig::create(camera::CameraKind::ptpip, "", "");
  config.host = "127.0.0.1";
  config.port = stand.port();
  bench::Cost ours = bench::measure(bench::CpuOf::processAndChildren, [&] { pull.pull(config); });
  // A pull that queued fewer files did less work, so its time can't be compared; the run ends with
  // the pull's message and no ratio.
  if (services.queued != files) {
    std::printf("the pull queued %lld of %d files: %s\n", static_cast<long long>(services.queued), files,
                pull.state().message.value_or("").c_str());
    return 1;
  }

  bench::RatioReport report;
  report.what = "a pull of " + bench::groupedCount(files) + " files of 5 MiB to queued hand-overs";
  report.ours = "CameraPull::pull (PTP/IP session, copy, BLAKE2b-256, taken record, hand-overs of 3)";
  report.peer = "PtpIpClient::getObject of each file, then b2sum -l 256 <file>";
  report.ratioOf = bench::RatioOf::oursOverPeer;
  // Time over time, so lower is better: a peer of 10 s allows the pull 13 s.
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("the stand-in camera runs in this process; the peer's CPU-seconds include b2sum's");
  bench::printRatio(report);
  return 0;
}
