/*
 * Builds the question asked before the home moves. linkCandidatesOf and homeCreatedMsOf gather
 * what the link rule reads, linkCountNeeded compares the current link host with the one after the
 * move, and makeHomeAsk turns the answers into the confirmation or the links blocker. It works
 * only on the lists, ids and count handed in, so the caller must have counted the links first.
 */
#include "features/stores/home/make_home.h"

namespace ombrel::stores {

std::vector<LinkHostCandidate> linkCandidatesOf(const LibraryStores& stores) {
  std::vector<LinkHostCandidate> all;
  for (const auto& entry : stores.entries)
    all.push_back({entry.id, entry.kind, entry.role, entry.home, entry.open(), entry.leaving,
                   entry.record ? entry.record->createdMs() : 0});
  return all;
}

int64_t homeCreatedMsOf(const LibraryStores& stores, const std::vector<StoreListEntry>& records) {
  for (const auto& listed : records)
    if (listed.id == stores.homeId && listed.record) return listed.record->createdMs();
  return 1;
}

// Links in "a" need a count when the new host is "b" or none; with "a" again, or with no link host
// now, the answer is false.
bool linkCountNeeded(const std::optional<std::string>& linkHostId,
                     const std::optional<std::string>& newHostId) {
  return linkHostId && linkHostId != newHostId;
}

MakeHomeAsk makeHomeAsk(const LibraryStores& stores, const StoreEntry& target,
                        const std::optional<std::string>& linkHostId,
                        const std::optional<std::string>& newHostId, int64_t linkCount) {
  const StoreEntry* home = stores.entries.empty() ? nullptr : &stores.entries.front();
  const std::string homeName = home ? home->name : "";
  if (!linkCountNeeded(linkHostId, newHostId) || linkCount == 0) {
    const bool noHostLeft = linkHostId.has_value() && !newHostId;
    std::optional<int64_t> limit = target.record ? maxFileBytes(*target.record) : std::nullopt;
    return {MakeHomeAsk::Kind::confirm, makeHomeTitle(target.name),
            makeHomeBody(target.name, homeName, noHostLeft, limit), "Make it the home", "Cancel"};
  }
  // linkHostId holds a value here: without one, linkCountNeeded is false and the confirmation has
  // already been returned.
  const StoreEntry* linkStore = stores.entryById(*linkHostId);
  const StoreEntry* newHost = newHostId ? stores.entryById(*newHostId) : nullptr;
  std::optional<std::string> newHostName;
  if (newHost) newHostName = newHost->name;
  // A new host id without an entry is passed on as none, so id and name are present or absent
  // together.
  const std::string consequence = linkConsequence(newHost ? newHostId : std::nullopt, target.id, newHostName);
  return {
      MakeHomeAsk::Kind::links, linksBlockerTitle(target.name),
      linksBlockerBody(target.name, linkCount, linkStore ? linkStore->name : "another store", consequence),
      "", "Close"};
}

}  // namespace ombrel::stores
