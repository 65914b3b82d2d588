#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kernel's table of mounts (/proc/self/mountinfo) and the rules that pick the mounts that may be
// memory cards: plain C++, so the parser runs under the fuzzer and the tests without a window.
namespace ombrel::host {

struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string mountPoint;
  std::string fsType;
  std::string source;

  bool operator==(const MountEntry&) const = default;
};

// Longer lines are dropped whole: no mount point the kernel writes comes near it.
inline constexpr size_t kMountLineMaxBytes = 64 * 1024;

// "\040" and the other octal escapes the kernel writes, decoded; anything else is kept as it stands.
std::string decodeMountEscapes(std::string_view field);

// One entry per well-formed line, in the table's order; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Not "/", not a pseudo or network file system, not under /proc, /sys, /dev or /run (but /run/media).
bool mayHoldCard(const MountEntry& entry);

struct CardMount {
  std::string path;
  std::string name;
  // "" when the system gives none.
  std::string uuid;
  bool operator==(const CardMount&) const = default;
};

// What the desktop's disk service says of one block device.
struct BlockHints {
  uint32_t major = 0;
  uint32_t minor = 0;
  // "" when the file system has none.
  std::string label;
  std::string uuid;
  // A system disk, or one the desktop is told to leave alone.
  bool hidden = false;
  bool operator==(const BlockHints&) const = default;
};

// The mounts that may be cards and hold a DCIM folder (a link to one counts), in the table's order. A
// mount of a hidden device in `blocks` is left out; its label names it and its UUID is the card's. Else
// the name is the mount point's last segment and the UUID comes from the links in `byUuid` whose device is
// the mount's.
std::vector<CardMount> cardMounts(const std::vector<MountEntry>& entries, const std::string& byUuid,
                                  const std::vector<BlockHints>& blocks = {});

// What changed between two readings of the table.
struct MountChanges {
  bool mounted = false;
  bool unmounted = false;
};
MountChanges compareMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);

}  // namespace ombrel::host
