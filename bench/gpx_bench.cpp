// GPX reading: a generated 64 MiB track of 500,000 points (elevation, time and extensions) read by
// parseGpx against pugixml's load_buffer of the same bytes plus a walk that reads the same points, in the
// same run; and the memory the reading holds beyond the file against the file + 40 B a point + 8 MiB.
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "features/geotag/track/gpx_track.h"

using namespace ombrel;

namespace {

// Builds one GPX text in memory and reads it in each round with parseGpx and then with pugiWalk.
// Their costs are summed and divided by the number of rounds. The peak is reset just before
// parseGpx and read before pugiWalk starts, so pugixml's document of that round stays out of the
// figure. Both sides turn the time text into a number with parseGpxTime, so that work weighs on
// both.
constexpr int kPoints = 500'000;
constexpr int kRounds = 3;

std::string track() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">"
      "<trk><name>Bench ride</name><trkseg>\n";
  // Each point has its extensions; white space pads it so the whole file comes to just under 64 MiB.
  const size_t perPoint = (64u * 1024 * 1024 - 256) / kPoints;
  char point[512];
  for (int i = 0; i < kPoints; ++i) {
    const int s = i;
    // One point a second: point 90,000 becomes 2024-06-02T01:00:00Z. The last point falls on day
    // 6, so the month never overflows.
    int n = std::snprintf(
        point, sizeof point,
        "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.1f</ele><time>2024-06-%02dT%02d:%02d:%02dZ</time>"
        "<extensions><hr>%d</hr>",
        48.1 + i * 1e-6, 11.5 + i * 1e-6, 500 + (i % 300) * 0.5, 1 + s / 86400, s / 3600 % 24, s / 60 % 60,
        s % 60, 100 + i % 60);
    std::string line(point, static_cast<size_t>(n));
    const std::string tail = "</extensions></trkpt>\n";
    // perPoint comes to 134 bytes. The comparison guards the unsigned subtraction, which would
    // wrap around for a longer line; a line already that long goes in unpadded.
    if (line.size() + tail.size() < perPoint) line.append(perPoint - line.size() - tail.size(), ' ');
    text += line;
    text += tail;
  }
  text += "</trkseg></trk></gpx>\n";
  return text;
}

size_t pugiWalk(const std::string& bytes) {
  pugi::xml_document doc;
  // A document that fails to load gives 0 points, which then shows in the report.
  if (!doc.load_buffer(bytes.data(), bytes.size())) return 0;
  size_t points = 0;
  double sum = 0;
  for (auto trk : doc.child("gpx").children("trk"))
    for (auto seg : trk.children("trkseg"))
      for (auto pt : seg.children("trkpt")) {
        const double lat = pt.attribute("lat").as_double();
        const double lon = pt.attribute("lon").as_double();
        // NAN marks a point without elevation and is replaced by 0 below, as it would otherwise
        // turn the whole sum into NAN.
        const double ele = pt.child("ele").text().as_double(NAN);
        const auto time = geotag::parseGpxTime(pt.child_value("time"));
        sum += lat + lon + (std::isnan(ele) ? 0 : ele) + static_cast<double>(time.value_or(0) % 7);
        ++points;
      }
  // Testing the sum gives the values read a visible use.
  return sum != 0 ? points : 0;
}

}  // namespace

int main() {
  const std::string bytes = track();
  const double fileMb = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);

  bench::Cost ours{}, peer{};
  size_t ourPoints = 0, peerPoints = 0;
  double heldMb = 0;
  for (int round = 0; round < kRounds; ++round) {
    bench::resetPeak();
    // Taken with the text already in memory, so the difference to the peak leaves the file itself
    // out.
    const double before = bench::residentMb();
    bench::Cost one = bench::measure(bench::CpuOf::thread, [&] {
      const geotag::GpxTrack parsed = geotag::parseGpx(bytes);
      ourPoints = parsed.length();
    });
    // Keeps the worst round. The parsed track is gone by now, but the peak still includes it.
    heldMb = std::max(heldMb, bench::peakMb() - before);
    ours = ours + one;
    peer = peer + bench::measure(bench::CpuOf::thread, [&] { peerPoints = pugiWalk(bytes); });
  }
  bench::RatioReport report;
  report.what =
      "GPX track of " + std::to_string(kPoints) + " points, " + std::to_string(bytes.size()) + " bytes";
  report.ours = "parseGpx (" + std::to_string(ourPoints) + " points)";
  report.peer =
      "pugi::xml_document::load_buffer + a walk of trk/trkseg/trkpt reading lat, lon, ele and time (" +
      std::to_string(peerPoints) + " points)";
  report.goal = bench::atMost(1.0);
  report.ways = {{"", ours / kRounds, peer / kRounds}};
  // 500,000 points at 40 B are 19.1 MiB, so the limit is 27.1 MiB. It is printed beside the
  // measured value and does not affect the exit status.
  const double limitMb = 40.0 * kPoints / (1024.0 * 1024.0) + 8;
  char note[200];
  std::snprintf(note, sizeof note,
                "   memory beyond the %.1f MiB file: %.1f MiB (limit 40 B a point + 8 MiB = %.1f MiB)",
                fileMb, heldMb, limitMb);
  report.notes.push_back(note);
  bench::printRatio(report);
  return 0;
}
