/*
 * Holds the move's state changes, its journal format, the texts shown to the user and the choices
 * that need no store. The functions work on their arguments alone and do no I/O, so the controller
 * and the dialogs can call them anywhere. State changes go through copyWith or failed, which
 * return a new state and leave the old one as it was. The journal written by journalText is read
 * back by parseJournal, so the two must change together.
 */
#include "features/stores/home/home_move_state.h"

#include <algorithm>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::stores {

// The switch has no default, so a compiler can warn when a new step is missing here; the last
// return is for values outside the enum.
std::string toString(HomeMoveStep step) {
  switch (step) {
    case HomeMoveStep::copying:
      return "HomeMoveStep.copying";
    case HomeMoveStep::switching:
      return "HomeMoveStep.switching";
    case HomeMoveStep::telling:
      return "HomeMoveStep.telling";
  }
  return "HomeMoveStep.unknown";
}

namespace {
// Tells "leave it" from "clear it": an empty getter keeps the old value, while a getter that
// returns nullopt empties the field.
template <class T>
std::optional<T> pick(const HomeMoveField<T>& getter, const std::optional<T>& kept) {
  return getter ? getter() : kept;
}
}  // namespace

// The values are given by position and must follow the order of the struct's fields. Several are
// optional strings, so two swapped ones would still compile.
HomeMoveState HomeMoveState::copyWith(const HomeMoveChange& change) const {
  return HomeMoveState{pick(change.targetId, targetId),           pick(change.step, step),
                       pick(change.progress, progress),           pick(change.error, error),
                       pick(change.interruptedId, interruptedId), pick(change.cannotReach, cannotReach)};
}

// Clears the step, which lets another move start. The other fields stay, progress included; the
// controller's fail() clears that one itself.
HomeMoveState HomeMoveState::failed(std::string message) const {
  HomeMoveState next = *this;
  next.error = std::move(message);
  next.step = std::nullopt;
  return next;
}

std::string journalText(const HomeMoveJournal& journal) {
  Json json = Json::object();
  json["target"] = journal.target;
  json["gen"] = journal.gen;
  return compactJson(json);
}

// Text that is not an object with a string target and an integer gen counts as no journal, so a
// damaged entry is not offered as an interrupted move. A gen stored as the text "5" is refused
// too.
std::optional<HomeMoveJournal> parseJournal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return std::nullopt;
  auto target = json->find("target");
  auto gen = json->find("gen");
  // The comparisons with end() must stay in front of the type checks, which dereference the
  // iterators.
  if (target == json->end() || !target->is_string() || gen == json->end() || !gen->is_number_integer())
    return std::nullopt;
  return HomeMoveJournal{target->get<std::string>(), gen->get<int64_t>()};
}

std::string probeFailedText(const std::string& name) {
  return name + " did not take a test file, so nothing was moved.";
}
std::string stoppedAfterCopyText(const std::string& name) {
  return "Stopped. Nothing was moved, and what was copied to " + name + " stays there for the next try.";
}
std::string copyFailedText(const std::string& name) {
  return "The copy to " + name + " did not get through, so nothing was moved. Its page says why.";
}
std::string cannotSwitchYetText(const std::string& name) {
  return "The home moved to " + name + ", and this device could not switch yet. It tries again by itself.";
}
std::string otherDeviceMovedText(const std::optional<std::string>& name) {
  return "Another device moved the home to " + name.value_or("another store") +
         " first. This device follows it.";
}

// Sorts the error by store exception type. Other errors keep the default reason, which points to
// the log.
std::string moveFailedText(const std::exception_ptr& error) {
  std::string reason = "something went wrong; the log under Settings has it.";
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreNetworkFailure&) {
    reason = "a store could not be reached.";
  } catch (const storage::StoreAuthFailure&) {
    reason = "a store refused its sign-in.";
  } catch (const storage::StoreFull&) {
    reason = "a store is full.";
  } catch (...) {
  }
  return "Moving the home stopped: " + reason + " What is done so far stays; try again.";
}

// The endings differ in what the user can expect: another library leaves the device where it is,
// while a store that is empty or out of reach is tried again.
std::string cannotReachText(CannotReach why, const std::string& name) {
  const char* ending = "";
  switch (why) {
    case CannotReach::newerVersion:
      ending = ", which needs a newer version of the app.";
      break;
    case CannotReach::otherLibrary:
      ending = ", which holds another library. This device stays where it is.";
      break;
    case CannotReach::noLibrary:
      ending = ", which holds no library yet. This device tries again later.";
      break;
    case CannotReach::unreachable:
      ending = ", and this device could not reach it yet. It tries again by itself.";
      break;
  }
  return "The home moved to " + name + ending;
}

// Picks the store that makes shared links after the move: the target if it can, else the oldest
// open S3 store with the library role. With the present home created at 100 and another such store
// at 50, the other one is chosen.
std::optional<std::string> linkHostAfterMove(const std::vector<LinkHostCandidate>& stores,
                                             const std::string& targetId, int64_t homeCreatedMs) {
  auto canHost = [](const LinkHostCandidate& s) {
    return s.kind == storage::StoreKind::s3 && s.open && !s.leaving;
  };
  for (const auto& store : stores)
    if (store.id == targetId && canHost(store)) return store.id;
  const LinkHostCandidate* best = nullptr;
  int64_t bestAge = 0;
  for (const auto& store : stores) {
    // A target that gets this far has already failed canHost. The role is asked of the fallback
    // stores only, not of the target.
    if (store.id == targetId || store.role != storage::StoreRole::library || !canHost(store)) continue;
    // The home's age comes from the caller, not from the createdMs in its list entry.
    const int64_t age = store.home ? homeCreatedMs : store.createdMs;
    // Of equal ages the earlier in the list stays.
    if (!best || age < bestAge) {
      best = &store;
      bestAge = age;
    }
  }
  if (!best) return std::nullopt;
  return best->id;
}

std::optional<int64_t> maxFileBytes(const storage::StoreRecord& record) {
  const auto& extra = record.extra();
  if (!extra.is_object()) return std::nullopt;
  auto found = extra.find("maxFileBytes");
  if (found == extra.end() || !isJsonInteger(*found)) return std::nullopt;
  // An unsigned value above INT64_MAX is capped before the cast; converted directly it could turn
  // negative and be dropped below as no limit.
  int64_t value = found->is_number_unsigned()
                      ? static_cast<int64_t>(std::min<uint64_t>(found->get<uint64_t>(), uint64_t(INT64_MAX)))
                      : found->get<int64_t>();
  // Zero or less is read as no limit known, not as a store that takes no files.
  if (value <= 0) return std::nullopt;
  return value;
}

std::string makeHomeTitle(const std::string& target) {
  return "Make " + target + " the home?";
}

std::string makeHomeBody(const std::string& target, const std::string& home, bool noLinkHostLeft,
                         std::optional<int64_t> maxBytes) {
  std::vector<std::string> paragraphs{
      "Every device then starts from " + target + ": the keys, the history and new uploads go there first.",
      "Ombrel first copies what " + target + " does not hold yet, then leaves a note in " + home +
          " for your other devices. A device that is offline now follows once it is back.",
      home +
          " stays a store that holds everything. Nothing is deleted anywhere; remove it afterwards if you "
          "no longer want it."};
  if (noLinkHostLeft)
    paragraphs.push_back("No new shared links can be made: they need an S3 bucket, and none would be left.");
  if (maxBytes)
    paragraphs.push_back(target + " takes files up to " + formatBytes(*maxBytes) +
                         ", so a longer video cannot be added while it is the home.");
  std::string body;
  // The blank line goes in front of a paragraph unless the body is still empty, so the optional
  // ones need no separators of their own.
  for (const auto& paragraph : paragraphs)
    body += (body.empty() ? "" : "\n\n") + paragraph;
  return body;
}

std::string linkConsequence(const std::optional<std::string>& newHostId, const std::string& targetId,
                            const std::optional<std::string>& newHostName) {
  // A host other than the target whose name is unknown is treated like no host. That also
  // guarantees the name is there when the last line dereferences it.
  if (!newHostId || (*newHostId != targetId && !newHostName)) return "no store would be left for links";
  if (*newHostId == targetId) return "new links would be made there";
  return "new links would be made in " + *newHostName;
}

std::string linksBlockerTitle(const std::string& target) {
  return target + " cannot be the home yet";
}

std::string linksBlockerBody(const std::string& target, int64_t links, const std::string& linkStore,
                             const std::string& consequence) {
  // Exactly one link takes the singular wording; zero would read as "0 shared links are".
  const bool one = links == 1;
  return std::string(one ? "A shared link is" : formatCount(links) + " shared links are") + " made in " +
         linkStore + ". With " + target + " as the home, " + consequence + ", and the app could not take " +
         (one ? "that one" : "these") + " down any more. Withdraw " + (one ? "it" : "them") +
         " under Shared links first, and try again once " + (one ? "it is" : "they are") +
         " gone from there.";
}

std::string moveDialogLine(const HomeMoveState& state, bool stopping, const std::string& name) {
  // No step means the move is over: the error tells why, and "Stopped." stands in when there is
  // none.
  if (!state.step) return state.error.value_or("Stopped.");
  switch (*state.step) {
    case HomeMoveStep::copying:
      if (stopping) return "Stopping";
      // Until a total is known the line says the app is still comparing, which avoids a "0 of 0".
      if (state.progress && state.progress->bytes > 0)
        return "Copying to " + name + ": " + formatBytes(state.progress->doneBytes) + " of " +
               formatBytes(state.progress->bytes);
      return "Looking at what " + name + " does not hold yet";
    case HomeMoveStep::telling:
      return "Leaving the note for your other devices";
    case HomeMoveStep::switching:
      return "Switching this device to " + name;
  }
  return "";
}

// None outside the copying step or without a total, which also rules out a division by zero. 30 of
// 120 bytes give 0.25, and a count that runs past the total stays at 1.
std::optional<double> moveDialogShare(const HomeMoveState& state) {
  if (state.step != HomeMoveStep::copying || !state.progress || state.progress->bytes <= 0)
    return std::nullopt;
  return std::clamp(double(state.progress->doneBytes) / double(state.progress->bytes), 0.0, 1.0);
}

MoveDialogView moveDialogView(const HomeMoveState& state, bool stopping, bool finished,
                              const std::string& name) {
  MoveDialogView view;
  view.line = moveDialogLine(state, stopping, name);
  view.barShown = !finished;
  view.share = moveDialogShare(state);
  // The stop button is there while copying, the one step in which requestStop has an effect. After
  // a click it stays visible but disabled.
  view.stopShown = state.step == HomeMoveStep::copying && !finished;
  view.stopEnabled = view.stopShown && !stopping;
  view.closeShown = finished;
  return view;
}

std::string interruptedCardText(const std::string& home) {
  return "Your devices still start from " + home +
         ". Go on to finish the move, or stop it and leave everything as it was.";
}

// Returns an index into claims, or none when the highest generation is shared. Generations 5, 7, 6
// give index 1; 7, 7, 5 give none, because nothing tells which of the two is the home.
std::optional<size_t> claimToFollow(const std::vector<HomeClaim>& claims) {
  if (claims.empty()) return std::nullopt;
  std::vector<size_t> order(claims.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Sorting indexes rather than claims keeps the positions the caller needs to find its own entry
  // again.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return claims[a].gen > claims[b].gen; });
  if (order.size() > 1 && claims[order[0]].gen == claims[order[1]].gen) return std::nullopt;
  return order[0];
}

// The offset is added to the local time: 1000 with an offset of -200 gives 800.
int64_t serverNowMs(int64_t localNowMs, std::optional<int64_t> offsetMs) {
  return localNowMs + offsetMs.value_or(0);
}

}  // namespace ombrel::stores
