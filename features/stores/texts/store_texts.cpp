/*
 * Words the store list and what happens around it: moves, sync errors, space, read-back checks and
 * the small space bar. Most functions map one value to one phrase and share formatBytes,
 * formatCount and relativeTime for figures. Current time and time zone are passed in, never read
 * from the clock here. Where several conditions can hold at once, the order of the tests picks the
 * message, so moving a branch changes what users read.
 */
#include "features/stores/texts/store_texts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cctype>
#include <map>

#include "core/ui/count_format.h"
#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"
#include "features/stores/move/move_job.h"

namespace ombrel::stores {

namespace {

// The cast to unsigned char is needed: std::tolower is undefined for negative values, which bytes
// of UTF-8 text can be where char is signed.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::string nameOrRemoved(const LibraryStores& stores, const std::string& id) {
  const auto* entry = stores.entryById(id);
  return entry ? entry->name : kRemovedStoreName;
}

std::string storeStepPhrase(const std::string& step) {
  // Keys must be lower case and made of letters and blanks, since syncProblemText looks them up
  // with text it has lowered and matched against that pattern. Several steps share a phrase.
  static const std::map<std::string, std::string> phrases{
      {"push", "sending this device's changes"},
      {"pull", "reading the changes of other devices"},
      {"device listing", "reading the changes of other devices"},
      {"op prefix listing", "reading the changes of other devices"},
      {"snapshot bootstrap", "reading the library's summary"},
      {"rebuild", "reading the library's summary"},
      {"snapshot", "writing a summary of the library"},
      {"signing", "publishing this device's key"},
      {"janitor", "tidying up old changes"},
  };
  auto found = phrases.find(step);
  return found == phrases.end() ? std::string() : found->second;
}

}  // namespace

// Both times are put in the same zone before their years are compared, since 23:30 UTC on 31
// December is already the next year one hour further east. The year is written only when it
// differs from the current one: "3 Mar" or "3 Mar 2023". The fixed locale keeps month names
// English on any device.
std::string formatStoreDay(int64_t timeMs, int64_t nowMs, const QTimeZone& zone) {
  const auto when = QDateTime::fromMSecsSinceEpoch(timeMs, zone);
  const auto now = QDateTime::fromMSecsSinceEpoch(nowMs, zone);
  const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  const char* pattern = when.date().year() == now.date().year() ? "d MMM" : "d MMM yyyy";
  return english.toString(when, QString::fromLatin1(pattern)).toStdString();
}

std::string restingLine(const std::string& storeName, const LeavingSummary& summary, int64_t nowMs,
                        const QTimeZone& zone) {
  std::string line = formatBytes(summary.bytes) + " leaves " + storeName;
  // Once the last departure is due, so is everything before it, and no date is needed.
  if (summary.lastLeaveMs <= nowMs) return line + " with the next move";
  // A first departure already in the past is raised to now, so the range never starts before
  // today.
  const auto first = formatStoreDay(std::max(summary.firstLeaveMs, nowMs), nowMs, zone);
  const auto last = formatStoreDay(summary.lastLeaveMs, nowMs, zone);
  // Compares the written days, not the times, so departures at 09:00 and 17:00 on one day give a
  // single date.
  if (first == last) return line + " on " + last;
  return line + " between " + first + " and " + last;
}

std::vector<std::string> moveLines(const MoveOverview& overview, const LibraryStores& stores) {
  std::vector<std::string> lines;
  // Needs at least one file in the total, so a run that has not counted yet says it is looking
  // instead of "0 of 0".
  if (overview.running && overview.progress && overview.progress->files >= 1)
    lines.push_back("Moving " + formatCount(overview.progress->doneFiles) + " of " +
                    formatCount(overview.progress->files));
  else if (overview.running)
    lines.push_back("Looking at what goes where");
  else if (overview.leftFiles < 1)
    lines.push_back("Everything is where it should be");
  else
    lines.push_back(formatCount(overview.leftFiles) + " left to move");
  // The reason for waiting matters only while idle with files left.
  if (!overview.running && overview.waiting && overview.leftFiles > 0) lines.push_back(*overview.waiting);
  // What follows describes the last report and is shown during a new run as well.
  if (!overview.last) return lines;
  const auto& report = *overview.last;
  for (const auto& [id, shortfall] : report.shortfalls) {
    const auto name = nameOrRemoved(stores, id);
    if (shortfall.freeBytes)
      lines.push_back(name + " is full: " + formatBytes(*shortfall.freeBytes) + " left, " +
                      formatBytes(shortfall.neededBytes) + " to go");
    else
      lines.push_back(name + " is full: " + formatBytes(shortfall.neededBytes) + " to go");
  }
  for (const auto& id : report.refused)
    lines.push_back(nameOrRemoved(stores, id) + " did not answer or refused the sign-in");
  for (const auto& [id, count] : report.tooLarge) {
    const auto* entry = stores.entryById(id);
    std::string line =
        formatCount(count) + " larger than " + (entry ? entry->name : kRemovedStoreName) + " takes";
    if (entry) {
      // The size limit comes from the store entry, so it is left out for a removed store, and also
      // when the store has none.
      if (auto limit = maxFileBytesOf(*entry)) line += " (" + formatBytes(*limit) + " each)";
    }
    lines.push_back(line + ", so they stay where they are");
  }
  if (report.failedChecks > 0)
    lines.push_back(formatCount(report.failedChecks) +
                    " did not read back as recorded, so nothing was removed for them");
  return lines;
}

// Matches on a lowered copy but returns the original spelling where the error itself is shown.
// Known causes come first, then a general sentence built from the step's name, and last the raw
// error, so some text always comes back.
std::string syncProblemText(const std::string& error) {
  const auto lower = lowerAscii(error);
  // This one compares the whole error, while most tests below look for a part anywhere in it.
  if (lower == "pull: gap")
    return "A change from another device has not shown up in the bucket yet. The next sync looks again.";
  if (contains(lower, "unverified"))
    return "A change from another device could not be checked yet, since that device's key has not shown up "
           "in the bucket. The next sync looks again.";
  if (contains(lower, "key changed"))
    return "This device's signing key is not the one the library knows, so its changes wait here.";
  if (contains(lower, "key unavailable"))
    return "This device's signing key could not be read, so its changes wait here. The next sync tries "
           "again.";
  if (contains(lower, "undecryptable"))
    return "Something in the bucket could not be opened with this library's keys. Everything else keeps "
           "syncing.";
  if (contains(lower, "malformed"))
    return "Something in the bucket is damaged and was skipped. Everything else keeps syncing.";
  // Status codes are matched with their brackets, so a 403 that happens to stand inside some other
  // number does not count.
  if (contains(lower, "storeauthfailure") || contains(lower, "(403)") || contains(lower, "(401)"))
    return "The bucket refused access. If its keys were changed or revoked at the provider, this device "
           "needs "
           "the new ones.";
  if (contains(lower, "storenetworkfailure")) return "Could not reach the bucket. The next sync tries again.";
  if (contains(lower, "storeunavailable") || contains(lower, "(503)") || contains(lower, "(500)"))
    return "The bucket is not answering properly right now. The next sync tries again.";
  if (contains(lower, "storefull"))
    return "The bucket is full, so changes from this device wait here. Make room there or raise its limit.";
  // rfind with position 0 tests for a prefix. The same failure in another step goes on to the
  // pattern below.
  if (lower.rfind("push: ", 0) == 0 && contains(lower, "preconditionfailed"))
    return "The bucket refused to store this device's changes under the next free name. They wait here, and "
           "the next sync tries again.";
  // Takes "step: word" with an optional three-digit code. "snapshot: somefailure (409)" captures
  // "snapshot" and becomes "The bucket refused writing a summary of the library". The class a-z
  // needs the lowered text, and a message of several words does not match. Being static, the
  // pattern is compiled once.
  static const QRegularExpression stepPattern(QStringLiteral("^([a-z ]+): \\w+( \\(\\d{3}\\))?$"));
  const auto match = stepPattern.match(QString::fromStdString(lower));
  if (match.hasMatch()) {
    const auto phrase = storeStepPhrase(match.captured(1).toStdString());
    // An unknown step has no phrase and falls through to the raw error.
    if (!phrase.empty())
      return "The bucket refused " + phrase +
             ". The next sync tries again; the log under Settings has its answer.";
  }
  // Such errors are already sentences for the user. The test runs on the original text, so its
  // capital matters.
  if (error.rfind("Could not", 0) == 0) return error;
  return "Sync stopped: " + error;
}

std::string storeInitial(const std::string& name) {
  const auto trimmed = QString::fromStdString(name).trimmed();
  if (trimmed.isEmpty()) return "?";
  // Cuts after the first grapheme, not the first code unit, so an emoji or a letter with a
  // combining accent stays whole. If no boundary is found the result is -1 and one unit is taken.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
  const auto end = graphemes.toNextBoundary();
  const auto first = trimmed.left(end > 0 ? end : 1);
  // QString and ICU both hold UTF-16, so the units pass over unconverted. The root locale keeps
  // the result the same on every device: "i" becomes "I" even under Turkish settings. Upper case
  // can be longer than its source, as "ß" gives "SS".
  icu::UnicodeString text(reinterpret_cast<const UChar*>(first.utf16()), static_cast<int32_t>(first.size()));
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The home test comes first, so its role is not looked at.
std::string storeRoleLabel(const StoreEntry& entry) {
  if (entry.home) return "Home";
  return entry.role == storage::StoreRole::library ? "Everything" : "Only what you send here";
}

std::string storeRowSubtitle(const StoreEntry& entry, bool compact) {
  std::vector<std::string> parts{storeRoleLabel(entry)};
  if (!compact) {
    const auto kind = storeKindLabel(entry.kind);
    // The kind is left out when the name already holds it in any case: a store named "My Dropbox"
    // of kind "Dropbox" does not say it twice.
    if (!contains(QString::fromStdString(entry.name).toLower().toStdString(),
                  QString::fromStdString(kind).toLower().toStdString().c_str()))
      parts.push_back(kind);
  }
  if (entry.leaving) parts.push_back("being removed");
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : ", ") + part;
  return out;
}

std::string storeRowDetail(const StoreEntry& entry, int64_t hereBytes, bool refused, const SpaceAnswer& space,
                           const std::optional<ContentCount>& counts, bool compact) {
  // The first match wins: a refused sign-in, then a store that is not open, then the space answer.
  // While space is loading the status stays empty, and its comma goes with it.
  std::string status;
  if (refused)
    status = "refused the sign-in";
  else if (!entry.open())
    status = entry.problem.value_or("Not used");
  else if (space.state == SpaceAnswer::State::answered)
    status = space.space && space.space->free ? formatBytes(*space.space->free) + " free" : "no limit";
  else if (space.state == SpaceAnswer::State::failed)
    status = "space unknown";
  std::string line = formatBytes(hereBytes) + " of originals here";
  if (!status.empty()) line += ", " + status;
  if (!compact && counts) line += ". " + counts->describe("Nothing yet");
  return line;
}

std::string storeSpaceText(const SpaceAnswer& space) {
  switch (space.state) {
    case SpaceAnswer::State::loading:
      return "";
    case SpaceAnswer::State::failed:
      return "Space unknown";
    case SpaceAnswer::State::answered:
      break;
  }
  // An answer without a free figure reads as no limit, even if the used figure is known.
  if (!space.space || !space.space->free) return "No limit";
  return formatBytes(*space.space->free) + " free";
}

std::string storesSectionHint(size_t stores) {
  if (stores <= 1)
    return "A second store keeps a full copy, or only what you send there. Every store comes with the "
           "library "
           "to your other devices.";
  return "To keep photos or files in a store, open it and choose albums and folders, or select them anywhere "
         "and choose Keep in... from the menu.";
}

std::string fallbackReadsText(int64_t reads) {
  if (reads <= 0) return "";
  return "Another store answered " + std::to_string(reads) +
         " reads since the app started, because the first one asked could not. Check that store.";
}

// Splits the bar's width between originals and other content, leaving the rest for free space.
// Width 200 with 50 originals, 100 used and 100 free makes a total of 200: 50 wide for originals,
// 50 for the rest of what is used, 100 left over.
SpaceBarParts spaceBarParts(double width, int64_t originals, std::optional<int64_t> used,
                            std::optional<int64_t> free) {
  // Without a free figure there is no total to measure against, so both parts are 0 and the flag
  // is set.
  if (!free) return {true, 0, 0};
  const double w = std::max(0.0, width);
  const double orig = static_cast<double>(originals);
  const double usedBytes = used ? static_cast<double>(*used) : orig;
  // The reported use can be lower than the originals known here; taking the larger keeps the total
  // from falling short of them.
  const double big = std::max(usedBytes, orig);
  const double total = static_cast<double>(*free) + big;
  auto share = [&](double bytes) { return total > 0 ? std::clamp(w * bytes / total, 0.0, w) : 0.0; };
  // Any originals at all get a width of at least 3, so a tiny share stays visible. The other part
  // subtracts this drawn width, not the exact share, and stops at 0.
  const double originalsPart = originals < 1 ? 0.0 : std::max(share(orig), 3.0);
  const double otherPart = std::max(0.0, share(big) - originalsPart);
  return {false, originalsPart, otherPart};
}

std::vector<std::string> storeCheckLines(const std::string& storeName, const StoreCheckResult& check,
                                         int64_t nowMs) {
  const std::string lead = "Last check " + relativeTime(check.checkedMs, nowMs) + ": ";
  // A problem means nothing was read, so it returns before the counts are looked at. After that
  // the function gives one line for a check without failures and up to three for one with some.
  if (check.problem == StoreCheckProblem::refused)
    return {lead + storeName + " refused the sign-in, so nothing was read."};
  if (check.problem == StoreCheckProblem::unreachable)
    return {lead + storeName + " did not answer, so nothing was read."};
  if (check.checked <= 0) return {lead + "nothing here small enough to read back yet."};
  const std::string read = check.checked == 1 ? "1 original" : formatCount(check.checked) + " originals";
  if (check.failed <= 0) return {lead + read + ", " + formatBytes(check.bytes) + ", all as uploaded."};
  std::vector<std::string> lines{lead + formatCount(check.failed) + " of " + read + " in " + storeName +
                                 " did not read back as uploaded."};
  // With 20 checked, 3 failed, 2 marked and 1 without another copy, the lines speak of "3 of 20
  // originals", "2 of them" and "1 is". If all 3 were marked, the number is dropped for "They".
  if (check.marked > 0)
    lines.push_back(check.marked == check.failed
                        ? "They are copied back from a good copy elsewhere."
                        : formatCount(check.marked) + " of them are copied back from a good copy elsewhere.");
  if (check.onlyCopy > 0)
    lines.push_back(formatCount(check.onlyCopy) + (check.onlyCopy == 1 ? " is" : " are") +
                    " in no other store, so there is nothing to copy back from.");
  return lines;
}

}  // namespace ombrel::stores
