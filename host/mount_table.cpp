/*
 * Turns the text of the kernel's mount table into entries, picks those that look like camera
 * cards, and tells whether two readings differ. Text is split into fields first and unescaped
 * afterwards, then the entries pass through cheap checks on type and path before the disk is
 * touched. Device numbers tie the sources together: the same major and minor pair links a mount to
 * its UUID link and to its block hints. No state is kept between calls.
 */
#include "host/mount_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

namespace ombrel::host {

// Works in a single pass, so a decoded backslash is not read again: "\134040" becomes the four
// characters "\040", not a space.
std::string decodeMountEscapes(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Zero stays as written because a NUL byte would cut the path short at c_str(), and "\400"
      // is 256, which does not fit a byte. Adding 3 here and 1 in the loop steps over all four
      // characters.
      if (value > 0 && value < 256) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

namespace {

// Runs of spaces count as one separator. The fields are views into the line, so the text must
// outlive them; a space inside a path is still "\040" at this point and does not split it.
std::vector<std::string_view> mountFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ')
      ++at;
    if (at >= line.size()) break;
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// Both numbers must fill their side of the colon completely: "8:17" gives 8 and 17, while "8:17x",
// ":17" and values beyond 32 bits fail. The outputs may be partly written on failure, so use them
// only after true.
bool readDeviceNumber(std::string_view text, uint32_t& major, uint32_t& minor) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto first = std::from_chars(text.data(), text.data() + colon, major);
  const auto second = std::from_chars(text.data() + colon + 1, text.data() + text.size(), minor);
  return first.ec == std::errc() && first.ptr == text.data() + colon && second.ec == std::errc() &&
         second.ptr == text.data() + text.size();
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Advancing before the checks lets every "continue" below move on to the next line.
    at = end + 1;
    if (line.size() > kMountLineMaxBytes) continue;
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const auto fields = mountFields(line);
    // Nine is the six fixed fields, the dash, the type and the source; the super-options may be
    // absent.
    if (fields.size() < 9) continue;
    // The number of optional fields varies, so the dash is searched for from index 6 on. In "36 25
    // 8:17 / /media/CARD rw shared:20 - vfat /dev/sdb1 rw" it sits at index 7, with four fields
    // left counting itself. At least three are needed for dash[1] and dash[2] to exist.
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || fields.end() - dash < 3) continue;
    MountEntry entry;
    if (!readDeviceNumber(fields[2], entry.major, entry.minor)) continue;
    entry.mountPoint = decodeMountEscapes(fields[4]);
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') continue;
    entry.fsType = decodeMountEscapes(dash[1]);
    entry.source = decodeMountEscapes(dash[2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

// Pseudo file systems, then those whose files live on another machine.
constexpr std::array<std::string_view, 36> kNoCardTypes = {
    "proc",       "sysfs",       "devtmpfs",  "devpts",         "cgroup",      "cgroup2",
    "securityfs", "debugfs",     "tracefs",   "configfs",       "fusectl",     "mqueue",
    "hugetlbfs",  "pstore",      "bpf",       "binfmt_misc",    "autofs",      "efivarfs",
    "rpc_pipefs", "nsfs",        "nfs",       "nfs4",           "cifs",        "smb3",
    "smbfs",      "9p",          "ceph",      "glusterfs",      "afs",         "davfs",
    "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.davfs2", "fuse.gvfsd-fuse"};

// The character after the prefix must be a slash, so "/run/media" is under "/run" but "/running"
// is not. Pass the folder without a trailing slash.
bool pathUnder(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                            path[folder.size()] == '/');
}

}  // namespace

bool mayHoldCard(const MountEntry& entry) {
  if (entry.mountPoint == "/" || entry.mountPoint.empty()) return false;
  if (std::find(kNoCardTypes.begin(), kNoCardTypes.end(), entry.fsType) != kNoCardTypes.end()) return false;
  for (std::string_view system : {"/proc", "/sys", "/dev"})
    if (pathUnder(entry.mountPoint, system)) return false;
  // "/run/media/CARD" passes, while "/run/user/1000" is left out.
  if (pathUnder(entry.mountPoint, "/run") && !pathUnder(entry.mountPoint, "/run/media")) return false;
  return true;
}

std::vector<CardMount> cardMounts(const std::vector<MountEntry>& entries, const std::string& byUuid,
                                  const std::vector<BlockHints>& blocks) {
  namespace fs = std::filesystem;
  std::map<std::pair<uint32_t, uint32_t>, std::string> uuids;
  std::error_code error;
  // A missing or unreadable folder sets the error and skips the loop, so cards are still found,
  // just without a UUID from here.
  for (fs::directory_iterator it(byUuid, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    // stat follows the link to the device node, and st_rdev is then the device that node stands
    // for. Dangling links are skipped.
    if (::stat(it->path().c_str(), &info) != 0 || (!S_ISBLK(info.st_mode) && !S_ISCHR(info.st_mode)))
      continue;
    uuids.emplace(std::pair(major(info.st_rdev), minor(info.st_rdev)), it->path().filename().string());
  }
  // Points into the caller's vector, which outlives this call. When two blocks share a device
  // number, emplace keeps the first.
  std::map<std::pair<uint32_t, uint32_t>, const BlockHints*> hints;
  for (const auto& block : blocks)
    hints.emplace(std::pair(block.major, block.minor), &block);
  std::vector<CardMount> cards;
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    if (!mayHoldCard(entry) || seen.count(entry.mountPoint)) continue;
    const auto hint = hints.find(std::pair(entry.major, entry.minor));
    const BlockHints* block = hint == hints.end() ? nullptr : hint->second;
    if (block && block->hidden) continue;
    struct stat info {};
    if (::stat((entry.mountPoint + "/DCIM").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    // Recorded only once accepted, so an entry turned down above does not block a later one at the
    // same path.
    seen.insert(entry.mountPoint);
    // Without a label, "/media/CARD" has its last slash at 6 and substr(7) yields "CARD".
    std::string name = block && !block->label.empty()
                           ? block->label
                           : entry.mountPoint.substr(entry.mountPoint.rfind('/') + 1);
    std::string uuid;
    if (block && !block->uuid.empty()) {
      // A block that is known but has no UUID still falls back to the links.
      uuid = block->uuid;
    } else if (auto linked = uuids.find(std::pair(entry.major, entry.minor)); linked != uuids.end()) {
      uuid = linked->second;
    }
    cards.push_back(CardMount{entry.mountPoint, std::move(name), std::move(uuid)});
  }
  return cards;
}

MountChanges compareMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after) {
  using Key = std::tuple<uint32_t, uint32_t, std::string_view>;
  // Type and source are not part of the key, so a change in those alone goes unnoticed, as do
  // reordering and repeated entries. The views point into the two input vectors.
  const auto keys = [](const std::vector<MountEntry>& entries) {
    std::set<Key> out;
    for (const auto& entry : entries)
      out.emplace(entry.major, entry.minor, entry.mountPoint);
    return out;
  };
  const auto was = keys(before);
  const auto now = keys(after);
  MountChanges changes;
  // Both flags can be set at once: a device moved from "/media/A" to "/media/B" counts as one
  // mount and one unmount.
  for (const auto& key : now)
    if (!was.count(key)) changes.mounted = true;
  for (const auto& key : was)
    if (!now.count(key)) changes.unmounted = true;
  return changes;
}

}  // namespace ombrel::host
