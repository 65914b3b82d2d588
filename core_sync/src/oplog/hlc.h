#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::storage {
class ServerClock;
}

namespace ombrel::sync {

// The largest wall time and counter that fit the fixed text form; stored stamps are compared as text.
inline constexpr int64_t kHlcMaxWallMs = 99'999'999'999'999;
inline constexpr int kHlcMaxCounter = 0xFFFF;

// A stamp of the hybrid logical clock: wall time, counter within the millisecond, issuing device.
class Hlc {
 public:
  Hlc() = default;
  Hlc(int64_t wallMs, int counter, std::string node)
      : wallMs_(wallMs), counter_(counter), node_(std::move(node)) {}

  static const Hlc& zero();

  int64_t wallMs() const { return wallMs_; }
  int counter() const { return counter_; }
  const std::string& node() const { return node_; }

  // 14 decimal digits, "-", 4 lower-case hex digits, "-", the node.
  std::string toString() const;
  // The same text appended to `out`.
  void appendTo(std::string& out) const;
  // The wall time, the counter and their dashes: the first kFixedSize characters of the text. Only for a
  // stamp that fitsText().
  static constexpr size_t kFixedSize = 20;
  void writeFixed(char* to) const;
  static std::optional<Hlc> tryParse(std::string_view text);
  // Throws storage::FormatError("malformed hlc").
  static Hlc parse(std::string_view text);

  // True when the wall time and counter can be written in the fixed widths.
  bool fitsText() const {
    return wallMs_ >= 0 && wallMs_ <= kHlcMaxWallMs && counter_ >= 0 && counter_ <= kHlcMaxCounter;
  }

  int compareTo(const Hlc& other) const;
  bool operator>(const Hlc& other) const { return compareTo(other) > 0; }
  bool operator==(const Hlc& other) const = default;

 private:
  int64_t wallMs_ = 0;
  int counter_ = 0;
  std::string node_;
};

// Raised when the clock would have to leave its fixed text width to issue a stamp.
class HlcOutOfRange : public std::runtime_error {
 public:
  HlcOutOfRange() : std::runtime_error("hlc out of range") {}
  std::string message() const { return what(); }
};

// This device's clock: stamps always increase and stay ahead of every stamp observed. Thread-safe.
class HlcClock {
 public:
  HlcClock(std::string node, std::function<int64_t()> now);

  const std::string& node() const { return node_; }
  // Throws HlcOutOfRange instead of writing a stamp wider than the text form.
  Hlc next();
  // `count` stamps in a row, as many calls of next() in the same millisecond would give them, with one look
  // at the time. Throws HlcOutOfRange, leaving the clock as it was, when the last would not fit.
  std::vector<Hlc> next(size_t count);
  // Folds a stamp seen elsewhere into the clock. A stamp that does not fit the text form is refused
  // (false); one far ahead of the time source is taken but logged.
  bool observe(const Hlc& stamp);
  std::optional<Hlc> last() const;

 private:
  std::string node_;
  std::function<int64_t()> now_;
  mutable std::mutex mutex_;
  std::optional<Hlc> last_;
};

// Observed stamps further ahead of the device's time than this are logged.
inline constexpr int64_t kHlcFarAheadMs = 86'400'000;
// A server-clock offset larger than this (in either direction) is not trusted.
inline constexpr int64_t kMaxServerOffsetMs = 86'400'000;

// Device time plus the store's measured server offset when it is within a day; `deviceNowMs` reads the
// device clock in epoch milliseconds.
std::function<int64_t()> hlcTimeSource(std::function<int64_t()> deviceNowMs,
                                       const storage::ServerClock* serverClock);

// The clock of an unlocked library; throws LibraryLocked without a device id.
HlcClock makeHlcClock(const std::string& deviceId, std::function<int64_t()> now);

}  // namespace ombrel::sync
