// Chat exports: the directory of a 1,000,000-entry Zip64 archive against libarchive's walk of its headers
// (and the memory the directory takes against its bytes), a large deflated entry through openRead against
// plain pread, raw inflate and crc32 of the same bytes, and a 64 MiB WhatsApp text against one ICU pass of
// the header pattern over its lines (and a 64 MiB result.json's memory against its size).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unicode/regex.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/src/readers/telegram_export.h"
#include "core_chats/src/readers/whatsapp_export.h"
#include "core_media/src/local_time.h"

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// An unset or empty variable gives the fallback. Text that doesn't start with a number gives 0,
// because atoll reports no error.
int64_t envNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoll(text) : fallback;
}

// Appends the low byte first, the order zip files use, whatever the byte order of the machine. The
// wider writers build on this one: put32 of 0x04034b50 writes 50 4B 03 04.
void put16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}

// One file as the archive holds it: stored is the bytes written out, already deflated when method
// is 8, while crc and size describe the content before compression.
struct Entry {
  std::string name;
  std::string stored;
  uint32_t crc;
  uint64_t size;
  int method;
};

// Writes a zip of the entries with a Zip64 end record; local headers carry the sizes (no descriptors).
uint64_t writeZip(const fs::path& path, size_t count, const std::function<Entry(size_t)>& entryAt) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The central directory gathers in memory while the entries go to disk, since it has to follow
  // the last of them.
  std::string central;
  uint64_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    // Entries are asked for one at a time and in order, so a caller may reuse a buffer between
    // calls and a million entries never exist at once.
    Entry e = entryAt(i);
    std::string local;
    put32(local, 0x04034b50);
    put16(local, 45);
    put16(local, 0);
    put16(local, uint16_t(e.method));
    put32(local, 0);
    put32(local, e.crc);
    // The stored size comes before the full size, here and in the central record. Both fields have
    // 32 bits, so an entry has to stay below 4 GiB.
    put32(local, uint32_t(e.stored.size()));
    put32(local, uint32_t(e.size));
    put16(local, uint16_t(e.name.size()));
    // The extra field is empty, so the data starts 30 bytes plus the name's length after the start
    // of the header. The peer in entryBench relies on that.
    put16(local, 0);
    local += e.name;
    out << local << e.stored;
    put32(central, 0x02014b50);
    put16(central, 45);
    put16(central, 45);
    put16(central, 0);
    put16(central, uint16_t(e.method));
    put32(central, 0);
    put32(central, e.crc);
    put32(central, uint32_t(e.stored.size()));
    put32(central, uint32_t(e.size));
    put16(central, uint16_t(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    // Where this entry's local header starts, so the offset may move on only after this line.
    put32(central, uint32_t(offset));
    central += e.name;
    offset += local.size() + e.stored.size();
  }
  const uint64_t dirOffset = offset;
  out << central;
  std::string tail;
  put32(tail, 0x06064b50);
  // The Zip64 record gives its own length without the 12 bytes of signature and length: 2 + 2 + 4
  // + 4 + 4 * 8 = 44. A field added below has to be counted here.
  put64(tail, 44);
  put16(tail, 45);
  put16(tail, 45);
  put32(tail, 0);
  put32(tail, 0);
  put64(tail, count);
  put64(tail, count);
  put64(tail, central.size());
  put64(tail, dirOffset);
  // The locator tells a reader where the Zip64 record starts, which is right behind the central
  // directory.
  put32(tail, 0x07064b50);
  put32(tail, 0);
  put64(tail, dirOffset + central.size());
  put32(tail, 1);
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  // Counts, size and offset filled with ones send the reader to the Zip64 record. A million
  // entries would not fit the 16-bit count, which ends at 65,535.
  put16(tail, 0xFFFF);
  put16(tail, 0xFFFF);
  put32(tail, 0xFFFFFFFF);
  put32(tail, 0xFFFFFFFF);
  put16(tail, 0);
  out << tail;
  // The size of the directory alone, without the end records; directoryBench sets the memory
  // growth against it.
  return central.size();
}

void directoryBench(const fs::path& folder) {
  const size_t count = size_t(envNumber("OMBREL_BENCH_ZIP_ENTRIES", 1'000'000));
  const fs::path zip = folder / "many.zip";
  // Each entry holds the same single byte, so one checksum serves them all.
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("x"), 1));
  char name[48];
  // A name has 37 characters, so a directory record takes 46 + 37 = 83 bytes and the default
  // million entries make a directory of 83 MB. Entry copies the name before the buffer is written
  // again.
  const uint64_t dirBytes = writeZip(zip, count, [&](size_t i) {
    std::snprintf(name, sizeof name, "WhatsApp Chat/IMG-%08zu-WA%04zu.jpg", i, i % 10000);
    return Entry{name, "x", crc, 1, 0};
  });
  // Taken once the archive is written, so the memory writeZip needed isn't counted as growth of
  // the opening.
  const double before = bench::residentMb();
  bench::resetPeak();
  size_t kept = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process,
                                    [&] { kept = chats::ZipArchive::open(zip.string())->paths().size(); });
  // Read before libarchive runs, or its buffers could raise the peak charged to our side.
  const double oursPeak = bench::peakMb() - before;
  size_t walked = 0;
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    archive* reader = archive_read_new();
    // The streamable reader goes from local header to local header and doesn't use the central
    // directory, so it passes over the whole file.
    archive_read_support_format_zip_streamable(reader);
    archive_read_open_filename(reader, zip.c_str(), 1 << 16);
    archive_entry* entry;
    // Anything but ARCHIVE_OK ends the walk, an error as well as the end. The count in the report
    // shows whether it got through every entry.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      ++walked;
      archive_read_data_skip(reader);
    }
    archive_read_free(reader);
  });
  bench::RatioReport report;
  report.what = "the directory of a " + std::to_string(count) + "-entry Zip64 archive";
  report.ours = "ZipArchive::open (" + std::to_string(kept) + " paths)";
  report.peer =
      "libarchive zip_streamable: archive_read_next_header + archive_read_data_skip over every entry (" +
      std::to_string(walked) + ")";
  report.goal = bench::atMost(1.0);
  report.ways = {{"", ours, peer}};
  char note[160];
  std::snprintf(
      note, sizeof note,
      "directory %.1f MB; resident growth while opening %.1f MB = %.2f x its bytes (goal at most 2)",
      double(dirBytes) / 1e6, oursPeak, oursPeak / (double(dirBytes) / 1e6));
  report.notes.push_back(note);
  bench::printRatio(report);
  fs::remove(zip);
}

void entryBench(const fs::path& folder) {
  const int64_t megabytes = envNumber("OMBREL_BENCH_ENTRY_MB", 2048);
  const fs::path zip = folder / "big.zip";
  // Compressible video-like bytes: repeated blocks with a changing counter.
  std::string stored;
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t size = 0;
  {
    // Negative window bits give raw deflate without the zlib header and trailer, the form a zip
    // entry holds. The peer's inflate has to be set up the same way.
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> block(1 << 20), out(1 << 20);
    for (int64_t m = 0; m < megabytes; ++m) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t((i * 31 + m * 7) ^ (i >> 9));
      crc = crc32(crc, block.data(), uInt(block.size()));
      size += block.size();
      z.next_in = block.data();
      z.avail_in = uInt(block.size());
      // A full output buffer means deflate may hold more, so it is called again until it leaves
      // room. Only then is the input used up and the block free to be refilled.
      do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // Only the last block finishes the stream. Doing so earlier would end the entry after its
        // first MiB.
        deflate(&z, m + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH);
        stored.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  writeZip(zip, 1, [&](size_t) { return Entry{"VID-20240101-WA0001.mp4", stored, uint32_t(crc), size, 8}; });
  // Kept because the bytes themselves are let go next, and the peer needs the length to know where
  // the entry ends.
  const int64_t storedSize = int64_t(stored.size());
  stored.clear();
  stored.shrink_to_fit();
  // Opened outside the measurement, so our side is timed on the entry's data and not on the
  // directory.
  auto archive = chats::ZipArchive::open(zip.string());
  uint64_t oursBytes = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    archive->openRead("VID-20240101-WA0001.mp4", [&](ByteView chunk) {
      oursBytes += chunk.size();
      return true;
    });
  });
  uint64_t peerBytes = 0;
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    int fd = ::open(zip.c_str(), O_RDONLY);
    // The fixed local header is 30 bytes and the name VID-20240101-WA0001.mp4 is 23, so the
    // deflated data starts at byte 53. Another name in the entry needs another number here.
    const int64_t start = 30 + 23;
    std::vector<uint8_t> in(1 << 20), out(256 << 10);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    uLong check = crc32(0, Z_NULL, 0);
    int64_t at = start, end = start + storedSize;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      // New input is read only when the last is used up, because one MiB of it can fill the output
      // buffer many times.
      if (z.avail_in == 0) {
        // The read is cut at the entry's end, so inflate never gets bytes of the central
        // directory. With nothing left, pread returns 0 and the loop ends.
        ssize_t got = ::pread(fd, in.data(), size_t(std::min<int64_t>(int64_t(in.size()), end - at)), at);
        if (got <= 0) break;
        at += got;
        z.next_in = in.data();
        z.avail_in = uInt(got);
      }
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) break;
      // Sums just the part of the buffer this call filled. After a broken stream or a short read
      // the sum doesn't match, and the line below the loop says so.
      check = crc32(check, out.data(), uInt(out.size() - z.avail_out));
      peerBytes += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    ::close(fd);
    if (uint32_t(check) != uint32_t(crc)) std::printf("   peer CRC differs\n");
  });
  bench::RatioReport report;
  report.what = "a " + std::to_string(megabytes) + " MiB deflated entry";
  report.ours = "ZipArchive::openRead to a sink (" + std::to_string(oursBytes) + " bytes)";
  report.peer = "pread 1 MiB + zlib raw inflate (256 KiB out) + crc32 of the same bytes (" +
                std::to_string(peerBytes) + ")";
  // Here the peer's cost is divided by ours, so the goal is a floor: 1.9 s for the peer against
  // 2.0 s for ours gives 0.95 and just meets it.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.95);
  report.ways = {{"", ours, peer}};
  bench::printRatio(report);
  fs::remove(zip);
}

void whatsAppBench() {
  const int64_t target = envNumber("OMBREL_BENCH_TEXT_MB", 64) << 20;
  std::string text;
  // The loop stops after the message that crosses the target, and the 256 spare bytes hold that
  // overshoot without a reallocation.
  text.reserve(size_t(target) + 256);
  for (int i = 0; int64_t(text.size()) < target; ++i) {
    char line[200];
    // The day moves on every 3,000 messages and the month every 28 * 3,000 = 84,000. Days stop at
    // 28, so each date exists in every month.
    const int day = 1 + i / 3000 % 28, month = 1 + i / 84000 % 12;
    std::snprintf(line, sizeof line,
                  "[%02d.%02d.21, %02d:%02d:%02d] Sam %d: see you at the lake tomorrow, bring the %s\n", day,
                  month, i / 60 % 24, i % 60, i % 60, i % 7, i % 5 ? "boat" : "camera");
    text += line;
    // Every eleventh message runs on to a second line without a header, which the reader has to
    // tell from a new message and the peer's pattern must not match.
    if (i % 11 == 0) text += "and a second line of the same message\n";
  }
  // The stamps in the text carry no zone, so a fixed one keeps the run independent of the
  // machine's setting.
  media::setLocalTimeZone("Europe/Berlin");
  std::fflush(stdout);
  size_t texts = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    texts = chats::readWhatsAppChat({}, text, "Bench", 1'767'225'600'000).texts.size();
  });
  size_t headers = 0;
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    // Compiled once for the whole text, though inside the measurement. The back reference \2 wants
    // the same separator twice: 01.02.21 fits, 01.02/21 doesn't.
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(
            uR"(^[\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff]*\[?(\d{1,4})([./-])(\d{1,2})\2(\d{1,4}),?[ \u00a0]+(\d{1,2})[:.](\d{2})(?:[:.](\d{2}))?(?:[ \u00a0\u202f]?([AaPp])\.?[ \u00a0\u202f]?[Mm]\.?)?(?:\]\s?|\s[-\u2013]\s)(.*)$)"),
        0, parse, status));
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(status));
    size_t start = 0;
    // Declared outside the loop because the matcher refers to this string and doesn't copy it. It
    // has to live as long as the matcher, with a reset after each change.
    icu::UnicodeString line;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      line = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, int32_t(end - start)));
      m->reset(line);
      if (m->matches(status)) ++headers;
      start = end + 1;
    }
  });
  bench::RatioReport report;
  report.what = "a " + std::to_string(text.size() >> 20) + " MiB WhatsApp chat text";
  report.ours = "readWhatsAppChat (" + std::to_string(texts) + " texts)";
  report.peer = "one ICU RegexMatcher::matches of the header pattern per line, UTF-8 to UTF-16 per line (" +
                std::to_string(headers) + " headers)";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", ours, peer}};
  bench::printRatio(report);
}

void telegramMemoryBench() {
  const int64_t target = envNumber("OMBREL_BENCH_TEXT_MB", 64) << 20;
  std::string json = "{\"name\":\"Bench\",\"id\":1,\"messages\":[";
  for (int i = 0; int64_t(json.size()) < target; ++i) {
    char message[300];
    std::snprintf(
        message, sizeof message,
        "%s{\"id\":%d,\"type\":\"message\",\"date\":\"2021-06-01T10:00:00\",\"date_unixtime\":\"%d\","
        "\"from\":\"Sam\",\"from_id\":\"user1\",\"text\":\"see you at the lake tomorrow %d\"}",
        i ? "," : "", i, 1622534400 + i, i);
    json += message;
  }
  json += "]}";
  // Taken after the JSON is built, so the text itself isn't part of the growth.
  const double before = bench::residentMb();
  bench::resetPeak();
  size_t texts = 0;
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    texts = chats::readTelegramExport("", {}, "Bench", json, 1'767'225'600'000).front().texts.size();
  });
  const double grew = bench::peakMb() - before;
  // At the default size the text is about 67.1 MB, so the goal of 5 allows a growth of some 335
  // MB.
  const double times = grew / (double(json.size()) / 1e6);
  std::printf(
      "== a %zu MiB result.json (%zu texts): %.3f s wall, %.3f CPU-s; resident growth %.1f MB = %.2f x its "
      "size (goal at most 5)%s\n",
      json.size() >> 20, texts, ours.wall, ours.cpu, grew, times, times <= 5 ? "" : " MISSED");
}

}  // namespace

int main() {
  ::setlinebuf(stdout);
  const fs::path folder = fs::temp_directory_path() / ("ombrel_chats_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // In a process of its own, whose heap holds nothing freed: memory the other parts gave back would hide
  // the growth, and what it frees would change theirs.
  const pid_t child = ::fork();
  if (child == 0) {
    telegramMemoryBench();
    // _exit doesn't flush stdio, so without this line the child's result could be lost. It also
    // skips the exit handlers, which belong to the parent.
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  // A failed fork, a crash or a nonzero exit of the child ends the run here. Waiting first also
  // keeps the child from competing with the timed parts below.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 1;
  directoryBench(folder);
  entryBench(folder);
  whatsAppBench();
  fs::remove_all(folder);
  return 0;
}
