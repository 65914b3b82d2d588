// Takeout exports: reading a 3-part export of 100,000 photos and their sidecars (readTakeoutParts: the
// parts' directories, the folders placed and classified, every sidecar matched) against libarchive's walk
// of the same parts' headers, and the resident memory the reading takes (goal at most 150 MiB).
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_chats/tests/zip_fixtures.h"
#include "features/takeout/reader/takeout_reader.h"

using namespace ombrel;
namespace fs = std::filesystem;

int main() {
  const char* count = std::getenv("OMBREL_BENCH_TAKEOUT_MEDIA");
  const size_t media = count && *count ? size_t(std::atoll(count)) : 100'000;
  const fs::path folder = fs::temp_directory_path() / "ombrel-takeout-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);

  // Album and year folders spread over the parts, each photo beside its sidecar.
  std::vector<std::string> parts;
  for (int p = 0; p < 3; ++p) {
    std::vector<chats::zip_test::Piece> pieces;
    for (size_t i = size_t(p); i < media; i += 3) {
      char name[96];
      std::snprintf(name, sizeof name, "Takeout/Google Photos/%s %zu/IMG_%08zu.jpg",
                    i % 2 ? "Photos from" : "Album", i % 2 ? 2000 + i % 40 : i % 300, i);
      chats::zip_test::Piece photo{};
      photo.name = name;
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

  const double before = bench::residentMb();
  bench::resetPeak();
  size_t folders = 0, items = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    takeout::TakeoutLibrary library = takeout::readTakeoutParts(parts);
    folders = library.folders.size();
    for (const auto& f : library.folders)
      items += f.items.size();
  });
  const double oursPeak = bench::peakMb() - before;

  size_t walked = 0;
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    for (const std::string& part : parts) {
      archive* reader = archive_read_new();
      archive_read_support_format_zip_streamable(reader);
      archive_read_open_filename(reader, part.c_str(), 1 << 16);
      archive_entry* entry;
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
  fs::remove_all(folder);
  return 0;
}
