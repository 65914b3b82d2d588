/*
 * Writes, reads and orders clock stamps and issues new ones. HlcClock keeps the newest stamp
 * issued or observed in `last_`, under its mutex, and following() derives the next one from it and
 * the current time, so stamps keep growing when the time source stands still or steps back. A
 * stamp must fit the fixed text widths before the clock takes it, because stored stamps are
 * compared as text.
 */
#include "core_sync/src/oplog/hlc.h"

#include <cstdio>

#include "core_base/src/bytes.h"
#include "core_base/src/log.h"
#include "core_base/src/utf16.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/library_locked.h"

namespace ombrel::sync {
const Hlc& Hlc::zero() {
  static const Hlc value;
  return value;
}

std::string Hlc::toString() const {
  std::string out;
  out.reserve(20 + node_.size());
  appendTo(out);
  return out;
}

void Hlc::appendTo(std::string& out) const {
  // The widths in the format are minimums, so a value out of range makes a longer text instead of
  // a cut one. The longest head is 30 characters, well within the buffer.
  if (!fitsText()) {
    char head[48];
    int length = std::snprintf(head, sizeof head, "%014lld-%04x-", static_cast<long long>(wallMs_), counter_);
    out.append(head, static_cast<size_t>(length));
    out += node_;
    return;
  }
  char text[kFixedSize];
  writeFixed(text);
  out.append(text, sizeof text);
  out += node_;
}

void Hlc::writeFixed(char* to) const {
  // Every op writes its stamp several times: the fixed widths are filled by hand, two digits a step.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  static constexpr char kHex[] = "0123456789abcdef";
  int64_t wall = wallMs_;
  // Fills from the right, the lowest two digits first: 1234 puts "34" at 12 and "12" at 10, then
  // "00" down to 0. A negative wall time would index outside the table, hence the need for
  // fitsText().
  for (int i = 12; i >= 0; i -= 2, wall /= 100) {
    const auto pair = static_cast<size_t>(wall % 100) * 2;
    to[i] = kPairs[pair];
    to[i + 1] = kPairs[pair + 1];
  }
  to[14] = '-';
  // Highest four bits first: 0x1a2b gives '1', 'a', '2', 'b'.
  for (int i = 0; i < 4; ++i)
    to[15 + i] = kHex[(counter_ >> (12 - 4 * i)) & 0xf];
  to[19] = '-';
}

std::optional<Hlc> Hlc::tryParse(std::string_view text) {
  // Exactly 20 characters is a stamp with an empty node. The node is all that follows the second
  // dash, so it may hold dashes itself.
  if (text.size() < 20 || text[14] != '-' || text[19] != '-') return std::nullopt;
  int64_t wall = 0;
  for (size_t i = 0; i < 14; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    wall = wall * 10 + (text[i] - '0');
  }
  auto counterBytes = fromHex(text.substr(15, 4));
  if (!counterBytes) return std::nullopt;
  int counter = ((*counterBytes)[0] << 8) | (*counterBytes)[1];
  return Hlc(wall, counter, std::string(text.substr(20)));
}

Hlc Hlc::parse(std::string_view text) {
  auto parsed = tryParse(text);
  if (!parsed) throw storage::FormatError("malformed hlc");
  return *parsed;
}

int Hlc::compareTo(const Hlc& other) const {
  // The same order as the parts have in the text: wall time, then counter, then node, which
  // decides between devices that issued at the same moment.
  if (wallMs_ != other.wallMs_) return wallMs_ < other.wallMs_ ? -1 : 1;
  if (counter_ != other.counter_) return counter_ < other.counter_ ? -1 : 1;
  int nodes = compareUtf16(node_, other.node_);
  return nodes < 0 ? -1 : (nodes > 0 ? 1 : 0);
}

HlcClock::HlcClock(std::string node, std::function<int64_t()> now)
    : node_(std::move(node)), now_(std::move(now)) {}

namespace {

// The stamp after `last` (none: the clock's first) at time t.
Hlc following(const Hlc* last, int64_t t, const std::string& node) {
  // After (1000, 5), time 1001 gives (1001, 0), while time 1000 or 990 gives (1000, 6). After
  // (1000, 65535) the counter is full and the wall time moves ahead to (1001, 0).
  if (last == nullptr || last->wallMs() < t) return Hlc(t, 0, node);
  int c = last->counter() + 1;
  return c > kHlcMaxCounter ? Hlc(last->wallMs() + 1, 0, node) : Hlc(last->wallMs(), c, node);
}

}  // namespace

Hlc HlcClock::next() {
  // Read before the lock, so the time source does not run under the mutex. If another thread
  // issues a stamp in between, following() simply counts on from that one.
  int64_t t = now_();
  std::lock_guard lock(mutex_);
  Hlc stamp = following(last_ ? &*last_ : nullptr, t, node_);
  // A wider stamp would sort wrongly as text everywhere it is stored.
  if (!stamp.fitsText()) throw HlcOutOfRange();
  last_ = stamp;
  return stamp;
}

std::vector<Hlc> HlcClock::next(size_t count) {
  std::vector<Hlc> stamps;
  if (count == 0) return stamps;
  stamps.reserve(count);
  int64_t t = now_();
  std::lock_guard lock(mutex_);
  // Each stamp follows the one before it in the list; `last_` is the base of the first alone and
  // is set once the whole run is known to fit.
  for (size_t i = 0; i < count; ++i)
    stamps.push_back(following(i == 0 ? (last_ ? &*last_ : nullptr) : &stamps.back(), t, node_));
  // Counters stay in range and wall times only grow: the run fits when its ends do.
  if (!stamps.front().fitsText() || !stamps.back().fitsText()) throw HlcOutOfRange();
  last_ = stamps.back();
  return stamps;
}

bool HlcClock::observe(const Hlc& stamp) {
  if (!stamp.fitsText()) {
    logMessage(LogLevel::warning, "sync", "refused a clock stamp outside the text form");
    return false;
  }
  int64_t t = now_();
  std::lock_guard lock(mutex_);
  // The clock is already at or past this stamp, so there is nothing to fold in.
  if (last_ && !(stamp > *last_)) return true;
  if (stamp.wallMs() - t > kHlcFarAheadMs)
    logMessage(LogLevel::warning, "sync", "observed a clock stamp more than a day ahead of this device");
  // Taken even when far ahead, or next() could issue a stamp below one already seen. The foreign
  // node does no harm: following() uses just the wall time and counter and puts in this clock's
  // own node.
  last_ = stamp;
  return true;
}

std::optional<Hlc> HlcClock::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

std::function<int64_t()> hlcTimeSource(std::function<int64_t()> deviceNowMs,
                                       const storage::ServerClock* serverClock) {
  // The function keeps the bare pointer, so the server clock must outlive it. The offset is read
  // on each call, so a newer measurement counts from the next stamp on; without one, the device
  // time is used as it is.
  return [deviceNowMs = std::move(deviceNowMs), serverClock]() {
    int64_t now = deviceNowMs();
    if (!serverClock) return now;
    auto offset = serverClock->offsetMs();
    if (!offset || *offset > kMaxServerOffsetMs || *offset < -kMaxServerOffsetMs) return now;
    return now + *offset;
  };
}

HlcClock makeHlcClock(const std::string& deviceId, std::function<int64_t()> now) {
  if (deviceId.empty()) throw LibraryLocked();
  // Built in the return statement itself, as the mutex makes the clock neither copyable nor
  // movable.
  return HlcClock(deviceId, std::move(now));
}

}  // namespace ombrel::sync
