#pragma once

// What Check files tells the user, worked out from its state without a window: notices of runs and locks,
// the marker of a check that the app's end cut off, the headline, share bar, move bar and move summary, the
// section headers and rows, and the row height.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/cleanup/check/check_book.h"

namespace ombrel::cleanup {

enum class CheckPhase { idle, walking, checking, results, moving, undoing };
inline bool isBusy(CheckPhase p) {
  return p == CheckPhase::walking || p == CheckPhase::checking || p == CheckPhase::moving ||
         p == CheckPhase::undoing;
}

inline constexpr std::string_view kCheckRunKey = "checkFilesRun";
inline constexpr std::string_view kCheckStoppedText =
    "Stopped. What was not reached says so, and nothing moved.";
inline constexpr std::string_view kCheckFailedText = "The check failed before it finished. Nothing moved.";
inline constexpr std::string_view kMoveFailedText =
    "The move failed before it finished. Whatever it reached is in the Trash, the rest stayed.";
inline constexpr std::string_view kScanRunningText =
    "A scan of one of these folders is running. Wait until it finishes.";

// The notice after the library locked (none when signed out, or when nothing was shown).
std::optional<std::string> lockNotice(CheckPhase phase, bool hadResults);

// The marker written before a check pass: the first three dropped names, how many more, the file count.
std::string checkRunMarker(const std::vector<std::string>& droppedPaths, int64_t files);
// The notice a leftover marker gives; none when it is not an object with a list "names" of texts.
std::optional<std::string> interruptedCheckNotice(std::string_view markerText);

// The move's notice: the engine's own, else what stopping or staying says; none when the summary speaks.
std::optional<std::string> moveNotice(const std::optional<std::string>& runNotice, bool stopped, int moved,
                                      int stayed);
std::string putBackNotice(int back);
std::string putBackUndoNote(int back, int stuck);
std::string emptyFoldersStayedNotice(int stayed);
std::string backUpWaitedNotice(int waited);

// "Checking 3 of 10 files, 2.1 MB/s": counts grouped; a speed of 0 or none adds nothing.
std::string checkStatusLine(std::string_view label, int64_t done, int64_t total, std::optional<double> speed);
std::string waitingLine(CheckPhase phase, int waitingBatches);
std::string_view progressTitle(CheckPhase phase);

// The age of an earlier read-back: "just now", "5 minutes ago", "an hour ago", "yesterday", "3 days ago".
std::string readBackAge(int64_t nowMs, int64_t readMs);

std::string headlineTitle(const CheckBook& book);
std::optional<std::string> headlineSubtitle(const CheckBook& book);

enum class ShareTone { safe, attention, other };
struct ShareSegment {
  std::string label;
  int64_t weight = 1;
  ShareTone tone = ShareTone::other;
  bool operator==(const ShareSegment&) const = default;
};
std::vector<ShareSegment> shareSegments(const CheckBook& book);

std::string tickLine(const CheckBook& book);
std::string moveButtonText(const CheckBook& book);
std::string moveSummaryText(const MoveSummary& summary);

std::string classTitle(const CheckBook& book, CheckClass c);
std::string classLine(const CheckBook& book, CheckClass c, bool queueThrough);

enum class ButtonKind { filled, outlined, text };
enum class ClassAction { backUp, checkAgain, uploadAgain, restore, activity };
struct ClassButton {
  std::string text;
  ButtonKind kind = ButtonKind::outlined;
  bool enabled = false;
  ClassAction action = ClassAction::checkAgain;
  bool operator==(const ClassButton&) const = default;
};
// None while a name filter is set.
std::vector<ClassButton> classButtons(const CheckBook& book, CheckClass c, bool busy);

std::string folderSubtitle(const CheckBook& book, const CheckNode& node, CheckClass c);
std::optional<std::string> fileSubtitle(const CheckBook& book, const CheckEntry& entry);

// The detail's verdict: the title and the sentence under it.
struct VerdictTexts {
  std::string title;
  std::string text;
};
VerdictTexts verdictOf(const CheckEntry& entry, int64_t nowMs);

// Everything the sheet of one checked file shows but the library's place of its content.
struct CheckDetail {
  std::string name;
  std::string sizeLine;  // "2.1 MB, in Photos/2024"
  VerdictTexts verdict;
  std::optional<std::string> systemMessage;
  std::optional<std::string> fileId;  // the library file with this content
  std::optional<std::string> copiesLine;
  std::vector<std::string> copyLines;  // the first twelve copies, in book order
  std::optional<std::string> moreLine;
  std::string path;
};
// The copies are the book's files of the same content, or the entry alone without a book.
CheckDetail checkDetailOf(const CheckBook* book, const CheckEntry& entry, int64_t nowMs);

// Where an empty folder lies, under its name: the root's name when it sits in the root, else the root's
// name and the path of its parent below the root.
std::string emptyFolderPlace(const EmptyFolder& folder);
// "Move 2 empty folders to the Trash?"
std::string emptyFoldersQuestion(int64_t n);

// The progress card's line: "3 of 10 files", then the bytes once there are any, then the speed.
std::string progressCardLine(const FreeProgress& progress, std::optional<double> speed);
// Bytes done over total bytes, in 0..1; -1 (no measure yet) while the total bytes is 0.
double progressCardFraction(const FreeProgress& progress);

// The icon of a file by its extension: a video or a picture for media, else the kind of document.
std::string fileTypeIconName(std::string_view path);

// A small picture of the file itself is drawn for the usual picture formats below 64 MiB; anything else
// shows the library's thumbnail.
bool decodesAsPicture(std::string_view path, int64_t size);

// The height of every row of the page, for a text scale.
int checkRowHeight(double textScale, bool dense);
inline int pagePadding(bool dense) {
  return dense ? 24 : 16;
}

}  // namespace ombrel::cleanup
