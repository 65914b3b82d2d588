#pragma once

// What the home move publishes, the journal a started move leaves on this device, and the texts the
// move and its dialogs show. Plain values and functions: no Qt, no store calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_record.h"
#include "core_storage/src/mirror/mirror_engine.h"

namespace ombrel::stores {

// The order a move passes them: copying, telling, switching.
enum class HomeMoveStep { copying, switching, telling };
// "HomeMoveStep.copying".
std::string toString(HomeMoveStep step);

// A field's new value, given as a function so that a field can also be set to none.
template <class T>
using HomeMoveField = std::function<std::optional<T>()>;

struct HomeMoveChange {
  HomeMoveField<std::string> targetId;
  HomeMoveField<HomeMoveStep> step;
  HomeMoveField<storage::MirrorProgress> progress;
  HomeMoveField<std::string> error;
  HomeMoveField<std::string> interruptedId;
  HomeMoveField<std::string> cannotReach;
};

struct HomeMoveState {
  std::optional<std::string> targetId;
  std::optional<HomeMoveStep> step;  // none: no move runs
  std::optional<storage::MirrorProgress> progress;
  std::optional<std::string> error;
  std::optional<std::string> interruptedId;
  std::optional<std::string> cannotReach;

  // Fields without a getter keep their value.
  HomeMoveState copyWith(const HomeMoveChange& change) const;
  // The end of a refused or failed move: the message, no step; everything else kept.
  HomeMoveState failed(std::string message) const;
  bool operator==(const HomeMoveState&) const = default;
};

// The move journal in the kv table: the store a started move goes to and the generation it writes.
inline constexpr const char* kHomeMoveJournalKey = "home.move";
struct HomeMoveJournal {
  std::string target;
  int64_t gen = 0;
  bool operator==(const HomeMoveJournal&) const = default;
};
std::string journalText(const HomeMoveJournal& journal);
// None for anything but a JSON object with a text "target" and an integer "gen".
std::optional<HomeMoveJournal> parseJournal(const std::optional<std::string>& text);

// ---- The move's texts.
inline constexpr const char* kLookingElsewhere =
    "This device is looking for a move made on another one. Try again in a moment.";
inline constexpr const char* kStoppedNothingMoved = "Stopped. Nothing was moved.";
inline constexpr const char* kLibraryLocked = "The library is locked.";
inline constexpr const char* kNoCopyRan =
    "A copy is running already, or Wi-Fi only or Only while charging hold it. Nothing was moved; try again "
    "in a moment.";
inline constexpr const char* kTwoHomesClaim = "two stores say they are the home, following neither";

std::string probeFailedText(const std::string& name);
std::string stoppedAfterCopyText(const std::string& name);
std::string copyFailedText(const std::string& name);
std::string cannotSwitchYetText(const std::string& name);
std::string otherDeviceMovedText(const std::optional<std::string>& name);
// "Moving the home stopped: <reason> What is done so far stays; try again." for a failure's class.
std::string moveFailedText(const std::exception_ptr& error);

// Why a device does not follow a move: "The home moved to <name>" and the ending.
enum class CannotReach { newerVersion, otherLibrary, noLibrary, unreachable };
std::string cannotReachText(CannotReach why, const std::string& name);

// ---- The make-home decision.

// What the link rule reads of one store of the library.
struct LinkHostCandidate {
  std::string id;
  std::optional<storage::StoreKind> kind;
  storage::StoreRole role = storage::StoreRole::photos;
  bool home = false;
  bool open = false;
  bool leaving = false;
  int64_t createdMs = 0;  // the record's; unused for the home
};

// The store new shared links would be made in once `targetId` is the home; none when no S3 store is left.
std::optional<std::string> linkHostAfterMove(const std::vector<LinkHostCandidate>& stores,
                                             const std::string& targetId, int64_t homeCreatedMs);
// The record's "maxFileBytes" when it is a whole number above 0.
std::optional<int64_t> maxFileBytes(const storage::StoreRecord& record);

// The confirmation's body: its paragraphs joined by an empty line.
std::string makeHomeBody(const std::string& target, const std::string& home, bool noLinkHostLeft,
                         std::optional<int64_t> maxBytes);
std::string makeHomeTitle(const std::string& target);
// The consequence the links blocker names.
std::string linkConsequence(const std::optional<std::string>& newHostId, const std::string& targetId,
                            const std::optional<std::string>& newHostName);
std::string linksBlockerTitle(const std::string& target);
std::string linksBlockerBody(const std::string& target, int64_t links, const std::string& linkStore,
                             const std::string& consequence);

// The progress dialog's line for a state.
std::string moveDialogLine(const HomeMoveState& state, bool stopping, const std::string& name);
// The bar's share done during the copy, 0..1; none: indeterminate.
std::optional<double> moveDialogShare(const HomeMoveState& state);

// Everything the progress dialog shows for a state.
struct MoveDialogView {
  std::string line;
  bool barShown = true;
  std::optional<double> share;  // none: indeterminate
  bool stopShown = false;
  bool stopEnabled = false;
  bool closeShown = false;
  bool operator==(const MoveDialogView&) const = default;
};
MoveDialogView moveDialogView(const HomeMoveState& state, bool stopping, bool finished,
                              const std::string& name);

inline constexpr const char* kInterruptedTitle = "Moving the home here stopped part way";
std::string interruptedCardText(const std::string& home);

// ---- Claims and clocks.

struct HomeClaim {
  std::string storeId;
  int64_t gen = 0;
};
// The claim to follow: the highest generation; none when there is none or the two highest tie.
std::optional<size_t> claimToFollow(const std::vector<HomeClaim>& claims);

// Now by the store's clock: local milliseconds plus its measured offset, when there is one.
int64_t serverNowMs(int64_t localNowMs, std::optional<int64_t> offsetMs);

}  // namespace ombrel::stores
