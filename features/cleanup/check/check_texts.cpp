/*
 * Turns the state of a check into the sentences, labels, button lists and sizes its screen shows.
 * Each function works from its arguments alone and keeps nothing between calls; those given a
 * CheckBook query it and copy what they need, so no result points into the book's caches.
 * checkRunMarker and interruptedCheckNotice are a pair that must agree on the JSON keys, since one
 * reads after a restart what the other wrote. checkDetailOf gathers the texts of one file through
 * verdictOf, which in turn words the age of a read-back with readBackAge.
 */
#include "features/cleanup/check/check_texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_base/src/json.h"

namespace ombrel::cleanup {

// The switch names each phase and has no default, so a compiler can warn when a new phase gets no
// text here. The return after it only serves a value outside the enum.
std::optional<std::string> lockNotice(CheckPhase phase, bool hadResults) {
  switch (phase) {
    case CheckPhase::walking:
    case CheckPhase::checking:
      return "The library locked, so the check stopped. Nothing moved. Drop the files again: what was read "
             "back "
             "already is not downloaded twice.";
    case CheckPhase::moving:
      return "The library locked, so the run stopped. What already went is in the Trash, the others stayed.";
    case CheckPhase::undoing:
      return "The library locked, so putting files back stopped. What did not come back is still in the "
             "Trash.";
    // Nothing is running in these two phases, so hadResults decides: the user hears of the lock
    // only if a list vanished from the screen.
    case CheckPhase::idle:
    case CheckPhase::results:
      if (hadResults)
        return "The library locked, so the list was cleared. Drop the files again to check them.";
      return std::nullopt;
  }
  return std::nullopt;
}

// Dropping five paths stores the base names of the first three and "more" as 2; dropping two
// stores both and "more" as 0.
std::string checkRunMarker(const std::vector<std::string>& droppedPaths, int64_t files) {
  Json names = Json::array();
  for (size_t i = 0; i < droppedPaths.size() && i < 3; ++i)
    names.push_back(baseNameOf(droppedPaths[i]));
  Json marker = Json::object();
  marker["v"] = 1;
  marker["names"] = std::move(names);
  // The size is unsigned, so the comparison has to come before the subtraction: with two paths, 2
  // - 3 would wrap to a huge number.
  marker["more"] = droppedPaths.size() > 3 ? static_cast<int64_t>(droppedPaths.size() - 3) : 0;
  marker["files"] = files;
  // Names that are not UTF-8 are written with U+FFFD rather than refused.
  return marker.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> interruptedCheckNotice(std::string_view markerText) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line turns into no notice.
  Json marker = Json::parse(markerText, nullptr, false);
  if (marker.is_discarded() || !marker.is_object()) return std::nullopt;
  auto names = marker.find("names");
  if (names == marker.end() || !names->is_array()) return std::nullopt;
  std::string joined;
  for (const auto& name : *names) {
    if (!name.is_string()) return std::nullopt;
    if (!joined.empty()) joined += ", ";
    joined += name.get<std::string>();
  }
  int64_t more = 0;
  auto moreAt = marker.find("more");
  // A missing or null "more" counts as 0, while one of another type than number rejects the whole
  // marker.
  if (moreAt != marker.end() && !moreAt->is_null()) {
    if (!moreAt->is_number()) return std::nullopt;
    // Read as a double so that 2 and 2.0 are both accepted; the fraction is cut off below.
    double value = moreAt->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    // The clamp must come before the cast, because converting a double beyond the range of int64_t
    // is undefined. 1e15 lies well inside that range and is exact as a double.
    more = static_cast<int64_t>(std::clamp(std::trunc(value), -1e15, 1e15));
  }
  std::string text = "The app stopped during a check of " + joined;
  if (more >= 1) text += " and " + std::to_string(more) + " more";
  // One name with nothing more gives "Drop it again"; two joined names, or a "more" of at least 1,
  // give "Drop them again".
  bool one = more < 1 && joined.find(", ") == std::string::npos;
  text += ". Nothing moved. Drop " + std::string(one ? "it" : "them") +
          " again: what was read back already is not downloaded twice.";
  return text;
}

// The order is the precedence: the engine's notice hides the stop, and the stop hides the count.
// With no notice, no stop, 0 moved and 3 stayed, the result is "Nothing moved. 3 stayed, see
// below."
std::optional<std::string> moveNotice(const std::optional<std::string>& runNotice, bool stopped, int moved,
                                      int stayed) {
  if (runNotice) return runNotice;
  if (stopped) return "Stopped. What was not reached stayed.";
  if (moved == 0) {
    if (stayed == 0) return "Nothing moved.";
    return "Nothing moved. " + std::to_string(stayed) + " stayed, see below.";
  }
  return std::nullopt;
}

std::string putBackNotice(int back) {
  return std::to_string(back) + (back == 1 ? " file put back." : " files put back.");
}

// The first sentence is left out when nothing came back, but the second is added whatever stuck
// is, so call this only when at least one file could not be put back.
std::string putBackUndoNote(int back, int stuck) {
  std::string note;
  if (back > 0) note = std::to_string(back) + " came back. ";
  note += "The system did not let the app put back " +
          (stuck == 1 ? std::string("1 file") : std::to_string(stuck) + " files") +
          ". They are safe in the Trash: drag them out in the file manager, Moved to the Trash earlier lists "
          "where each came from.";
  return note;
}

std::string emptyFoldersStayedNotice(int stayed) {
  return std::to_string(stayed) + (stayed == 1 ? " folder stayed" : " folders stayed") +
         ": something is in there now, or the system said no.";
}

std::string backUpWaitedNotice(int waited) {
  return "A scan of that folder is running, so " + std::to_string(waited) + " waited. Check again after it.";
}

std::string checkStatusLine(std::string_view label, int64_t done, int64_t total,
                            std::optional<double> speed) {
  std::string line = std::string(label) + " " + formatCount(done) + " of " + formatCount(total) + " files";
  if (speed && *speed > 0) line += ", " + formatBytes(static_cast<int64_t>(std::llround(*speed))) + "/s";
  return line;
}

// Waiting drops are mentioned only outside a move and an undo. An undo gives an empty line rather
// than none, as the return type has no other way to say nothing.
std::string waitingLine(CheckPhase phase, int waitingBatches) {
  if (phase == CheckPhase::moving) return "What moved stays in the Trash, the rest stays where it is.";
  if (phase == CheckPhase::undoing) return "";
  std::string line = "Nothing moves. Leave this screen if you like, it goes on.";
  if (waitingBatches > 0) line += " " + countNoun(waitingBatches, "more drop") + " waiting.";
  return line;
}

std::string_view progressTitle(CheckPhase phase) {
  switch (phase) {
    case CheckPhase::walking:
      return "Looking through what you dropped";
    case CheckPhase::moving:
      return "Moving to the Trash";
    case CheckPhase::undoing:
      return "Putting back";
    // Besides checking, this also covers idle and results, so the card has a title in any phase.
    default:
      return "Checking";
  }
}

// Each unit is divided down and truncated: 119 minutes is 1 hour, "an hour ago", and 47 hours is 1
// day, "yesterday", which means elapsed time and not the calendar. A read time ahead of the clock
// gives a negative age and falls under "just now".
std::string readBackAge(int64_t nowMs, int64_t readMs) {
  int64_t elapsed = nowMs - readMs;
  int64_t minutes = elapsed / 60'000;
  // Everything below 2 minutes ends here, so the next line never needs a singular.
  if (minutes < 2) return "just now";
  if (minutes < 60) return std::to_string(minutes) + " minutes ago";
  int64_t hours = minutes / 60;
  if (hours < 24) return hours == 1 ? "an hour ago" : std::to_string(hours) + " hours ago";
  int64_t days = hours / 24;
  return days == 1 ? "yesterday" : std::to_string(days) + " days ago";
}

std::string headlineTitle(const CheckBook& book) {
  int64_t safe = book.countOf(CheckClass::safe);
  // With no safe file, the book's size tells an empty list from one whose files all landed in
  // other classes.
  if (safe == 0) return book.size() == 0 ? "Nothing left to look at" : "Nothing is safe to delete yet";
  return formatCount(safe) + " safe to delete, " + formatBytes(book.bytesOf(CheckClass::safe));
}

std::optional<std::string> headlineSubtitle(const CheckBook& book) {
  int64_t earlier = book.readBackEarlierCount();
  // This has to precede the comparison below: in a book without safe files both counts are 0, and
  // the equality would claim that all were read back.
  if (earlier == 0) return std::nullopt;
  if (earlier == book.countOf(CheckClass::safe))
    return "All read back earlier, so this check downloaded nothing.";
  return formatCount(earlier) + " read back earlier, not downloaded again.";
}

std::vector<ShareSegment> shareSegments(const CheckBook& book) {
  // The bar's own order, with safe first, unlike kCheckClasses where it comes last. A new class
  // has to be added here too, or its files are missing from both the bar and the total.
  static constexpr CheckClass order[] = {CheckClass::safe,      CheckClass::notBackedUp,  CheckClass::changed,
                                         CheckClass::bucketBad, CheckClass::libraryTrash, CheckClass::waiting,
                                         CheckClass::cantTell};
  int64_t allBytes = 0;
  for (CheckClass c : order)
    allBytes += book.bytesOf(c);
  std::vector<ShareSegment> segments;
  for (CheckClass c : order) {
    int64_t n = book.countOf(c);
    if (n == 0) continue;
    std::string word;
    // The classes that set no tone below keep this neutral one.
    ShareTone tone = ShareTone::other;
    switch (c) {
      case CheckClass::safe:
        word = "safe";
        tone = ShareTone::safe;
        break;
      case CheckClass::notBackedUp:
        word = "not backed up";
        tone = ShareTone::attention;
        break;
      case CheckClass::changed:
        word = "changed";
        tone = ShareTone::attention;
        break;
      case CheckClass::bucketBad:
        word = n == 1 ? "bad bucket copy" : "bad bucket copies";
        tone = ShareTone::attention;
        break;
      case CheckClass::libraryTrash:
        word = "in the library trash";
        break;
      case CheckClass::waiting:
        word = "waiting";
        break;
      case CheckClass::cantTell:
        word = "can't tell";
        break;
    }
    // The unit is chosen for the whole bar, never per segment: bytes if any class has some, else
    // file counts, so 3 and 1 empty files weigh 3 and 1. A class of only empty files beside others
    // with bytes would weigh 0, and the floor of 1 keeps its segment visible.
    int64_t weight = allBytes > 0 ? book.bytesOf(c) : n;
    segments.push_back({formatCount(n) + " " + word, std::max<int64_t>(weight, 1), tone});
  }
  return segments;
}

// Measured against the safe class: 5 ticked of 5 safe reads "All 5 ticked", 4 of 5 reads "4 of 5
// ticked".
std::string tickLine(const CheckBook& book) {
  int64_t n = book.tickedCount(), s = book.countOf(CheckClass::safe);
  if (n == s) return "All " + formatCount(s) + " ticked";
  return formatCount(n) + " of " + formatCount(s) + " ticked";
}

std::string moveButtonText(const CheckBook& book) {
  if (book.tickedCount() <= 0) return "Nothing ticked";
  return "Move " + formatCount(book.tickedCount()) + " to Trash, " + formatBytes(book.tickedBytes());
}

// The later sentences are each added only when they apply, in a fixed order with the undo note
// last. Each brings its own leading space, so leaving one out leaves no gap.
std::string moveSummaryText(const MoveSummary& summary) {
  std::string text = countNoun(static_cast<int64_t>(summary.moved.size()), "file") + " in the Trash. " +
                     formatBytes(summary.bytes()) + " freed once you empty it.";
  if (summary.stayed > 0) text += " " + formatCount(summary.stayed) + " stayed, see below.";
  if (int k = summary.unconfirmedCount(); k > 0)
    text +=
        " The Trash could not confirm the size of " + formatCount(k) + ". Look for them before you empty it.";
  if (summary.undoNote) text += " " + *summary.undoNote;
  return text;
}

std::string classTitle(const CheckBook& book, CheckClass c) {
  std::string label(classLabel(c));
  // A filter hides part of the section, so the header then gives both numbers, as in "(3 of 12)".
  if (book.filterSet())
    return label + " (" + formatCount(book.shownCount(c)) + " of " + formatCount(book.countOf(c)) + ")";
  return label + " (" + formatCount(book.countOf(c)) + ")";
}

// The special cases come first, and whatever matches none of them falls through to the fixed
// explanation of the class.
std::string classLine(const CheckBook& book, CheckClass c, bool queueThrough) {
  if (c == CheckClass::waiting && queueThrough)
    return "The queue is through. Check again to see where they stand.";
  if (c == CheckClass::notBackedUp) {
    const auto& entries = book.entriesOf(c);
    // A single file deleted from the library is enough to change the line for the whole section.
    if (std::any_of(entries.begin(), entries.end(),
                    [](const CheckEntry* e) { return e->outcome->reason == FreeReason::deletedFromLibrary; }))
      return "Nothing live in the library has this content.";
  }
  // The count above 0 matters: without it an empty safe class would match as 0 == 0 and claim an
  // earlier read-back.
  if (c == CheckClass::safe && book.countOf(c) > 0 && book.readBackEarlierCount() == book.countOf(c))
    return "Each one came back from your bucket whole in an earlier check.";
  return std::string(classExplanation(c));
}

std::vector<ClassButton> classButtons(const CheckBook& book, CheckClass c, bool busy) {
  if (book.filterSet()) return {};
  // Counts the files the book would hand to a backup, which need not equal countOf(c). With none,
  // the upload buttons are shown but disabled.
  int64_t n = static_cast<int64_t>(book.backUpEntries({c}).size());
  bool canBackUp = !busy && n > 0;
  switch (c) {
    case CheckClass::notBackedUp:
      // The button is filled only while no file is safe; otherwise it is outlined.
      return {{n == 1 ? "Back up this file" : "Back up these " + formatCount(n),
               book.countOf(CheckClass::safe) == 0 ? ButtonKind::filled : ButtonKind::outlined, canBackUp,
               ClassAction::backUp}};
    case CheckClass::changed:
      return {{book.countOf(c) == 1 ? "Back up this version" : "Back up these versions", ButtonKind::outlined,
               canBackUp, ClassAction::backUp},
              {"Check again", ButtonKind::text, !busy, ClassAction::checkAgain}};
    case CheckClass::bucketBad:
      return {{"Upload again", ButtonKind::outlined, canBackUp, ClassAction::uploadAgain},
              {"Check again", ButtonKind::text, !busy, ClassAction::checkAgain}};
    case CheckClass::libraryTrash:
      return {{"Restore in library", ButtonKind::outlined, !busy, ClassAction::restore}};
    case CheckClass::waiting:
      return {{"Check again", ButtonKind::outlined, !busy, ClassAction::checkAgain},
              {"Activity", ButtonKind::text, true, ClassAction::activity}};
    case CheckClass::cantTell:
      return {{"Check again", ButtonKind::outlined, !busy, ClassAction::checkAgain}};
    case CheckClass::safe:
      return {};
  }
  return {};
}

std::string folderSubtitle(const CheckBook& book, const CheckNode& node, CheckClass c) {
  if (c == CheckClass::safe) {
    // node.files counts what the tree of this class holds, filesUnderCount what the book counts
    // under the same path. 8 against 10 reads "8 of 10 safe"; equal counts read "All 10 safe".
    int64_t n = node.files, m = book.filesUnderCount(node.path);
    if (n >= m) return "All " + formatCount(n) + " safe";
    return formatCount(n) + " of " + formatCount(m) + " safe";
  }
  return countNoun(node.files, "file");
}

// Collects up to three parts and joins them with commas: the state, the folder, the number of
// copies. With no part there is no subtitle at all, rather than an empty one.
std::optional<std::string> fileSubtitle(const CheckBook& book, const CheckEntry& entry) {
  std::vector<std::string> parts;
  // Tested first because an uploading entry still carries the outcome of its last check, whose
  // reason would otherwise be shown. The three reasons excluded below add no label to the row.
  if (entry.uploading) {
    parts.emplace_back("Backing up");
  } else if (auto reason = entry.outcome->reason;
             reason && entry.checkClass() != CheckClass::safe && *reason != FreeReason::notInLibrary &&
             *reason != FreeReason::inLibraryTrash && *reason != FreeReason::changedLocally) {
    parts.emplace_back(library::textsOf(*reason).label);
  }
  // A flat list has no folder rows above the file, so the row names the folder itself.
  if (book.isFlat()) parts.push_back(folderText(entry));
  if (auto copies = book.sameContent(entry).size(); copies > 1)
    parts.push_back(std::to_string(copies) + " copies");
  if (parts.empty()) return std::nullopt;
  std::string text = parts.front();
  for (size_t i = 1; i < parts.size(); ++i)
    text += ", " + parts[i];
  return text;
}

// The order matters: an upload in progress hides the old reason, a reason rules out the safe
// texts, and the missing read-back time is handled before the branch that dereferences it for
// readBackAge.
VerdictTexts verdictOf(const CheckEntry& entry, int64_t nowMs) {
  if (entry.uploading)
    return {"Backing up",
            "It is in the queue. Activity shows how far it is, and it is checked again when it is through."};
  if (entry.outcome->reason) {
    const auto& texts = library::textsOf(*entry.outcome->reason);
    return {std::string(texts.label), std::string(texts.explanation)};
  }
  if (!entry.outcome->verifiedMs)
    return {"Safe to delete",
            "A live library file has this exact content, and it came back from your bucket whole."};
  if (entry.outcome->verifiedEarlier)
    return {"Safe to delete", "A live library file has this exact content. It was read back whole " +
                                  readBackAge(nowMs, *entry.outcome->verifiedMs) +
                                  " and the object has not changed since, so this check downloaded nothing."};
  return {"Safe to delete",
          "A live library file has this exact content. It was read back from your bucket just now, whole."};
}

CheckDetail checkDetailOf(const CheckBook* book, const CheckEntry& entry, int64_t nowMs) {
  CheckDetail detail;
  // Name and path are copied into strings, so the detail stays valid after the book changes or
  // drops the entry.
  detail.name = entry.name;
  detail.path = entry.path();
  detail.sizeLine = formatBytes(entry.size()) + ", in " + folderText(entry);
  detail.verdict = verdictOf(entry, nowMs);
  // An empty system message counts as none, so the prefix never stands alone.
  if (entry.outcome->detail && !entry.outcome->detail->empty())
    detail.systemMessage = "The system said: " + *entry.outcome->detail;
  detail.fileId = entry.outcome->fileId;
  // The list includes the entry itself, so the lines about copies appear only from two files up.
  const auto copies = book ? book->sameContent(entry) : std::vector<const CheckEntry*>{&entry};
  if (copies.size() > 1) {
    constexpr size_t kListed = 12;
    detail.copiesLine = std::to_string(copies.size()) + " copies with this content";
    // Of 15 copies, 12 are listed and the last line says "and 3 more", while the heading still
    // counts all 15.
    for (size_t i = 0; i < copies.size() && i < kListed; ++i)
      detail.copyLines.push_back(folderText(*copies[i]) + "/" + std::string(copies[i]->name));
    if (copies.size() > kListed)
      detail.moreLine = "and " + formatCount(static_cast<int64_t>(copies.size() - kListed)) + " more";
  }
  return detail;
}

// For root "/a/Photos" and folder "/a/Photos/2024/May" the parent is "/a/Photos/2024" and the
// result "Photos/2024". A folder directly in the root gives just "Photos".
std::string emptyFolderPlace(const EmptyFolder& folder) {
  std::string text = baseNameOf(folder.root);
  const std::string parent = parentOf(folder.path);
  // The slash test keeps a sibling such as "/a/Photos2" from passing as a folder inside
  // "/a/Photos". The size test comes first so that the index is within the text.
  if (parent.size() > folder.root.size() && parent.compare(0, folder.root.size(), folder.root) == 0 &&
      parent[folder.root.size()] == '/')
    text += parent.substr(folder.root.size());
  return text;
}

std::string emptyFoldersQuestion(int64_t n) {
  return "Move " + countNoun(n, "empty folder") + " to the Trash?";
}

namespace {

std::string lowerExtensionOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/notes" has no extension. Only the
  // last dot counts: "x.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  for (auto& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The match is exact, so list entries must be lower case and begin with the dot, as
// lowerExtensionOf returns them.
bool oneOf(const std::string& ext, std::initializer_list<const char*> known) {
  for (const char* k : known)
    if (ext == k) return true;
  return false;
}

}  // namespace

std::string progressCardLine(const FreeProgress& progress, std::optional<double> speed) {
  std::string line = formatCount(progress.done) + " of " + countNoun(progress.total, "file");
  if (progress.bytesTotal > 0)
    line += ", " + formatBytes(progress.bytesDone) + " of " + formatBytes(progress.bytesTotal);
  if (speed && *speed > 0) line += ", " + formatBytes(static_cast<int64_t>(std::llround(*speed))) + "/s";
  return line;
}

double progressCardFraction(const FreeProgress& progress) {
  // Returned before the division, which also keeps a total of 0 from being divided by. Being
  // outside 0..1, -1 cannot be mistaken for real progress.
  if (progress.bytesTotal <= 0) return -1.0;
  return std::clamp(static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal), 0.0,
                    1.0);
}

std::string fileTypeIconName(std::string_view path) {
  const std::string ext = lowerExtensionOf(path);
  // Media is settled first, and whatever is not in this video list gets the picture icon. A video
  // extension newly accepted by isMediaPath therefore has to be added here as well.
  if (isMediaPath(path))
    return oneOf(ext, {".mov", ".mp4", ".m4v", ".avi", ".mkv", ".webm", ".mts", ".3gp"}) ? "videocam"
                                                                                         : "image";
  if (ext == ".pdf") return "picture_as_pdf";
  if (oneOf(ext, {".zip", ".tar", ".gz", ".7z", ".rar"})) return "folder_zip";
  if (oneOf(ext, {".mp3", ".m4a", ".wav", ".flac", ".aac"})) return "audio_file";
  if (oneOf(ext, {".doc", ".docx", ".txt", ".md", ".pages", ".rtf"})) return "description";
  if (oneOf(ext, {".xls", ".xlsx", ".csv", ".numbers"})) return "table_chart";
  return "insert_drive_file";
}

bool decodesAsPicture(std::string_view path, int64_t size) {
  constexpr int64_t kLimit = int64_t{64} << 20;
  // The limit itself is excluded: a file of exactly 67,108,864 bytes is not decoded. The format is
  // judged by the extension alone, without opening the file.
  if (size >= kLimit) return false;
  return oneOf(lowerExtensionOf(path), {".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".heif", ".bmp"});
}

// At scale 1 the dense sum is 19.6 + 16.8 + 14 = 50.4, so the row is 51 high; the normal sum is
// 53.2 and is raised to the minimum of 60. At scale 2 the normal row is 92.4, so 93. Large scales
// stop at 200.
int checkRowHeight(double textScale, bool dense) {
  double a = textScale * (dense ? 14.0 : 16.0);
  double b = textScale * 12.0;
  double h = std::clamp(1.4 * a + 1.4 * b + 14.0, dense ? 50.0 : 60.0, 200.0);
  // Rounds up so the content is not cut. The tiny subtraction absorbs floating-point error, or a
  // sum meant to be 60 but stored a hair above it would become 61.
  return static_cast<int>(std::ceil(h - 1e-9));
}

}  // namespace ombrel::cleanup
