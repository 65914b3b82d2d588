// Takeout exports: reading a 3-part export of 100,000 photos and their sidecars (readTakeoutParts: the
// parts' directories, the folders placed and classified, every sidecar matched) against libarchive's walk
// of the same parts' headers, and the resident memory the reading takes (goal at most 150 MiB); then
// unpacking 2 GB of stored entries (unpackTakeout, each file flushed to disk) against `unzip -q` of the same
// zip onto the same disk (goal at least 0.9 of its throughput).
#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_chats/tests/zip_fixtures.h"
#include "features/takeout/import/takeout_unpack.h"
#include "features/takeout/reader/takeout_reader.h"

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// Builds Takeout-like zips in a temporary folder and times the importer on them against other
// readers of the same files. main comes first with three parts of tiny entries, where the cost
// lies in directories and matching, and reads the memory peak before libarchive has its turn. It
// then deletes those parts and calls unpackBench, which writes one zip of large entries into the
// same folder and times the unpacking to disk. Environment variables can shrink both sizes.
void unpackBench(const fs::path& folder) {
  const char* mb = std::getenv("OMBREL_BENCH_UNPACK_MB");
  const int64_t megabytes = mb && *mb ? std::atoll(mb) : 2048;
  const fs::path zip = folder / "takeout-20240101T000000Z-001.zip";
  {
    // 4 MB stored photos, written entry by entry so the zip is never held whole.
    std::vector<chats::zip_test::Piece> pieces;
    std::string block(4 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = char((i * 131) ^ (i >> 11));
    // One piece for each 4 MB: the default of 2048 makes 512 entries.
    for (int64_t i = 0; i < megabytes / 4; ++i) {
      chats::zip_test::Piece p{};
      p.name = "Takeout/Google Photos/Photos from 2020/IMG_" + std::to_string(i) + ".jpg";
      // Changing the first byte makes each photo differ from the one before it. The value comes
      // round again after 256 entries.
      block[0] = char(i);
      p.data = block;
      pieces.push_back(std::move(p));
    }
    chats::zip_test::writeBytes(zip.string(), chats::zip_test::buildZip(pieces, "", true));
  }
  takeout::TakeoutLibrary library = takeout::readTakeoutParts({zip.string()});
  // Reading and planning happen outside the clock, so only the unpacking itself is timed.
  takeout::TakeoutPlan plan = takeout::planTakeoutImport(library, {0});
  // Nothing sets this flag here, so the unpacking is not cut short.
  std::atomic<bool> stopped{false};
  const fs::path ours = folder / "ours";
  ::sync();
  // The sync before the clock writes out what building the zip left in the page cache. The sync
  // inside charges this side for getting its own files to disk, and the unzip side is treated the
  // same way.
  bench::Cost oursCost = bench::measure(bench::CpuOf::process, [&] {
    takeout::unpackTakeout(library.archives, plan.requests, true, {}, stopped, ours);
    ::sync();
  });
  // Our copy is removed before the peer starts, so the disk never has to hold both.
  fs::remove_all(ours);
  const fs::path theirs = folder / "unzip";
  ::sync();
  const std::string command = "unzip -q -d '" + theirs.string() + "' '" + zip.string() + "'";
  // unzip runs as a child process, so its CPU time is found in the children's account and not in
  // our own.
  bench::Cost peerCost = bench::measure(bench::CpuOf::children, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "unzip failed\n");
    ::sync();
  });
  fs::remove_all(theirs);
  fs::remove(zip);

  bench::RatioReport report;
  report.what = "unpacking " + std::to_string(megabytes) + " MB of stored entries";
  report.ours = "unpackTakeout of " + std::to_string(plan.requests.size()) + " items, then sync";
  report.peer = command + ", then sync";
  // The peer's time over ours is our throughput as a share of unzip's: 9.5 s against 10 s gives
  // 0.95, above the goal of 0.9.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.9);
  report.ways = {{"", oursCost, peerCost}};
  bench::printRatio(report);
}

}  // namespace

int main() {
  const char* count = std::getenv("OMBREL_BENCH_TAKEOUT_MEDIA");
  const size_t media = count && *count ? size_t(std::atoll(count)) : 100'000;
  const fs::path folder = fs::temp_directory_path() / "ombrel-takeout-bench";
  // The folder name is fixed, so whatever an interrupted run left behind is cleared first.
  fs::remove_all(folder);
  fs::create_directories(folder);

  // Album and year folders spread over the parts, each photo beside its sidecar.
  std::vector<std::string> parts;
  for (int p = 0; p < 3; ++p) {
    std::vector<chats::zip_test::Piece> pieces;
    // Items are dealt round the parts: part 0 takes 0, 3, 6 and so on. 100,000 photos give 33,334,
    // 33,333 and 33,333.
    for (size_t i = size_t(p); i < media; i += 3) {
      char name[96];
      // Odd items go to year folders and even ones to albums. A year's items fall in different
      // parts: 1, 41 and 81 are all in "Photos from 2001" but in parts 1, 2 and 0. An album stays
      // within one part, because 300 is a multiple of 3.
      std::snprintf(name, sizeof name, "Takeout/Google Photos/%s %zu/IMG_%08zu.jpg",
                    i % 2 ? "Photos from" : "Album", i % 2 ? 2000 + i % 40 : i % 300, i);
      chats::zip_test::Piece photo{};
      photo.name = name;
      // One byte of photo and an empty JSON object keep the cost in the entries and their names,
      // not in their data.
      photo.data = "x";
      chats::zip_test::Piece sidecar{};
      sidecar.name = std::string(name) + ".supplemental-metadata.json";
      sidecar.data = "{}";
      pieces.push_back(std::move(photo));
      pieces.push_back(std::move(sidecar));
    }
    const fs::path path = folder / ("takeout-20240101T000000Z-00" + std::to_string(p + 1) + ".zip");
    chats::zip_test::writeBytes(path.string(), chats::zip_test::buildZip(pieces, "", true));
    parts.push_back(path.string());
  }

  // Read after the parts are built, so that what building them still holds is not counted as the
  // reader's.
  const double before = bench::residentMb();
  bench::resetPeak();
  size_t folders = 0, items = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    takeout::TakeoutLibrary library = takeout::readTakeoutParts(parts);
    folders = library.folders.size();
    for (const auto& f : library.folders)
      items += f.items.size();
  });
  // Taken before the libarchive walk, whose memory would otherwise raise the same peak.
  const double oursPeak = bench::peakMb() - before;

  size_t walked = 0;
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    for (const std::string& part : parts) {
      archive* reader = archive_read_new();
      // This reader goes through the file from front to back by the local headers and does not
      // start from the central directory.
      archive_read_support_format_zip_streamable(reader);
      archive_read_open_filename(reader, part.c_str(), 1 << 16);
      archive_entry* entry;
      // The walk ends at the first result other than ARCHIVE_OK, the end of the archive included.
      // The count printed in the report shows how far it got: 200,000 for 100,000 photos with
      // sidecars.
      while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        ++walked;
        archive_read_data_skip(reader);
      }
      archive_read_free(reader);
    }
  });

  bench::RatioReport report;
  report.what = "a 3-part Takeout export of " + std::to_string(media) + " photos with sidecars";
  report.ours =
      "readTakeoutParts (" + std::to_string(folders) + " folders, " + std::to_string(items) + " items)";
  report.peer =
      "libarchive zip_streamable: archive_read_next_header + archive_read_data_skip over every entry of "
      "the 3 parts (" +
      std::to_string(walked) + ")";
  report.goal = bench::atMost(1.2);
  report.ways = {{"", ours, peer}};
  report.peakMb = oursPeak;
  report.peakOf = "resident growth while reading (goal at most 150 MiB)";
  bench::printRatio(report);
  for (const std::string& part : parts)
    fs::remove(part);
  unpackBench(folder);
  fs::remove_all(folder);
  return 0;
}
