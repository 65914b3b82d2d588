/*
 * Turns a check's findings and sample counts into English sentences. The notification sorts the
 * findings by a fixed rank and describes just the first one, while describeSampled builds its
 * sentence from the counts above zero. Nothing here keeps state or reads the library, so each text
 * depends on its arguments alone.
 */
#include "features/background/health/health_texts.h"

#include <algorithm>

#include "core/ui/size_format.h"
#include "features/background/work/work_line.h"

namespace ombrel::background {
namespace {

// The rank is the position in the list below, so moving an entry changes which finding the
// notification shows. A fault absent from the list gets 13, the list's length, and sorts after the
// others.
int healthFaultRank(HealthFault fault) {
  constexpr HealthFault kShownOrder[] = {
      HealthFault::snapshotUnreadable,     HealthFault::snapshotChunkUnreadable,
      HealthFault::ownHistoryMissing,      HealthFault::historyMissing,
      HealthFault::historyUnreadable,      HealthFault::historyHeldElsewhere,
      HealthFault::snapshotIncomplete,     HealthFault::originalMissing,
      HealthFault::originalUnreadable,     HealthFault::originalWrongSize,
      HealthFault::thumbnailMissing,       HealthFault::thumbnailUnreadable,
      HealthFault::indexManifestUnreadable};
  for (int i = 0; i < static_cast<int>(std::size(kShownOrder)); ++i)
    if (kShownOrder[i] == fault) return i;
  return static_cast<int>(std::size(kShownOrder));
}

// Zero takes the plural, as does every number other than 1.
const char* pick(int64_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// "n of m <what> checked is/are ..." and its kin.
std::string ofChecked(const HealthFinding& f, const char* what, const char* one, const char* many,
                      const std::string& rest) {
  // The verb follows the faulty count, not the number checked: 1 of 48 gives "1 of 48 thumbnails
  // checked is missing from the bucket."
  return formatCount(f.count) + " of " + formatCount(f.of) + " " + what + " checked " +
         pick(f.count, one, many) + rest;
}

}  // namespace

std::vector<HealthFinding> sortFindings(const std::vector<HealthFinding>& findings) {
  auto sorted = findings;
  // Stable, because several findings can share a fault, such as missing history from two devices,
  // and those keep the order they came in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const HealthFinding& a, const HealthFinding& b) {
    return healthFaultRank(a.fault) < healthFaultRank(b.fault);
  });
  return sorted;
}

std::string describeHealthFinding(const HealthFinding& f, const std::string& place,
                                  const DeviceNames& names) {
  const std::string in = " in the " + place;
  const std::string from = " missing from the " + place;
  std::optional<std::string> name;
  // names may be null, and calling an empty std::function throws, so it is tested first. An empty
  // name is dropped so that the fallback wording applies instead of leaving a gap in the sentence.
  if (f.device && names) {
    name = names(*f.device);
    if (name && name->empty()) name.reset();
  }
  const std::string n = formatCount(f.count);
  switch (f.fault) {
    case HealthFault::snapshotUnreadable:
      return "The newest snapshot" + in + " does not open, so a new device cannot start from it.";
    case HealthFault::snapshotIncomplete:
      return "The newest snapshot" + in + " is missing parts, so a new device starts from an older one.";
    case HealthFault::snapshotChunkUnreadable:
      return "Part of the newest snapshot" + in + " does not open, so a new device cannot load from it.";
    case HealthFault::ownHistoryMissing:
      return n + " " + pick(f.count, "batch", "batches") + " of changes made on this device " +
             pick(f.count, "is", "are") + from + ". This device still has " + pick(f.count, "it", "them") +
             ".";
    case HealthFault::historyMissing:
      return n + " " + pick(f.count, "batch", "batches") + " of changes from " +
             name.value_or("another device") + " " + pick(f.count, "is", "are") + from +
             ". This device still has " + pick(f.count, "it", "them") + ".";
    case HealthFault::historyHeldElsewhere:
      // Needs its own wording without a name, since the device is mentioned twice and the advice
      // to write back from there makes sense only when the person can tell which device it is.
      if (name)
        return "Changes from " + *name + " are" + from + ", and only " + *name +
               " has them. Write the library back from there.";
      return "Changes from another device are" + from + ", and only that device has them.";
    case HealthFault::historyUnreadable:
      // There are three cases: a device with a name, a device id without one ("another device"),
      // and a finding tied to no device ("a device").
      return n + " of " + formatCount(f.of) + " batches of changes from " +
             (f.device ? name.value_or("another device") : std::string("a device")) + " " +
             pick(f.count, "does", "do") + " not open.";
    case HealthFault::indexManifestUnreadable:
      if (f.count == 1) return "A face or search index" + in + " does not open.";
      return n + " face or search indexes" + in + " do not open.";
    case HealthFault::thumbnailMissing:
      return ofChecked(f, "thumbnails", "is", "are", from + ".");
    case HealthFault::thumbnailUnreadable:
      return ofChecked(f, "thumbnails", "does", "do", " not open.");
    case HealthFault::originalMissing:
      return ofChecked(f, "originals", "is", "are", from + ".");
    case HealthFault::originalWrongSize:
      return ofChecked(f, "originals", "has", "have", " the wrong size" + in + ".");
    case HealthFault::originalUnreadable:
      return ofChecked(f, "originals", "does", "do", " not match what was uploaded.");
  }
  // Reached only by a value outside the cases above; the switch has no default.
  return {};
}

std::string describeSampled(const HealthSampled& s) {
  std::vector<std::string> parts;
  // Chunks only tell whether a snapshot was read; their number is not shown.
  if (s.chunks > 0) parts.emplace_back("the newest snapshot");
  if (s.batches > 0)
    parts.push_back(formatCount(s.batches) + " " + pick(s.batches, "batch of changes", "batches of changes"));
  if (s.indexes > 0) parts.push_back(formatCount(s.indexes) + " " + pick(s.indexes, "index", "indexes"));
  // Both sizes share one phrase and the noun follows the large count: 48 and 6 give "48 small and
  // 6 large thumbnails", while 48 and 1 end in "thumbnail".
  if (s.thumbs > 0 && s.large > 0)
    parts.push_back(formatCount(s.thumbs) + " small and " + formatCount(s.large) + " large " +
                    pick(s.large, "thumbnail", "thumbnails"));
  else if (s.thumbs > 0)
    parts.push_back(formatCount(s.thumbs) + " " + pick(s.thumbs, "thumbnail", "thumbnails"));
  else if (s.large > 0)
    parts.push_back(formatCount(s.large) + " " + pick(s.large, "large thumbnail", "large thumbnails"));
  if (s.originals > 0)
    parts.push_back(formatCount(s.originals) + " " + pick(s.originals, "whole original", "whole originals"));
  if (s.parts > 0)
    parts.push_back(formatCount(s.parts) + " " +
                    pick(s.parts, "large original in part", "large originals in part"));
  // Size lookups (heads) are not among the parts, so a check that did nothing else also gives an
  // empty text.
  if (parts.empty()) return {};
  std::string joined = parts.front();
  // The last part is joined with "and", the earlier ones with commas: three parts become "a, b and
  // c", two become "a and b".
  for (size_t i = 1; i < parts.size(); ++i)
    joined += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return "Read " + joined + ", " + formatBytes(s.bytes) + " in all.";
}

FinalNote healthFinalNote(const HealthResult& result, const std::string& place) {
  const auto sorted = sortFindings(result.findings);
  // No device names are passed, so history faults say "another device". Without findings the body
  // is empty but the title still reports a problem, so call this only for a result that has some.
  return FinalNote{"The " + place + " check found a problem",
                   sorted.empty() ? std::string() : describeHealthFinding(sorted.front(), place), "/uploads",
                   "check"};
}

std::string healthCheckTitle(const std::string& place) {
  std::string title = place + " check";
  // Raises a plain ASCII letter only; an empty place gives " check", whose leading space is left
  // alone.
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

}  // namespace ombrel::background
