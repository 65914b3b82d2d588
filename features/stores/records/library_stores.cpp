/*
 * Turns the home and the listed store records into one ordered list of stores, and answers
 * questions about that list. Building it first settles the colours, then checks each record in
 * order of creation against the home and the records accepted before it, and only then asks
 * StoreClients for a client. A store that fails a step stays in the list with a problem text and
 * no client, so the selections below go by open(). The signature covers the same records as text,
 * so a caller can tell when building again is needed.
 */
#include "features/stores/records/library_stores.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/log/log.h"

namespace ombrel::stores {

using storage::StoreRecord;
using storage::StoreRole;

namespace {

const ScopedLog kStoreListLog("stores");

// An entry without a readable record counts as created at 0 and so sorts before the dated ones.
int64_t recordCreatedMs(const StoreListEntry& entry) {
  return entry.record ? entry.record->createdMs() : 0;
}

int64_t recordCreatedMs(const StoreEntry& entry) {
  return entry.record ? entry.record->createdMs() : 0;
}

// None when the record is missing, has no "color" field or holds something other than an integer
// there, such as the text "3" or the number 3.0. The range is checked by assignStoreColors.
std::optional<int64_t> storedColourOf(const StoreListEntry& entry) {
  if (!entry.record) return std::nullopt;
  const Json& extra = entry.record->extra();
  auto it = extra.find("color");
  if (it == extra.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// The dash keeps a missing colour apart from a stored 0 in the signature.
std::string colourText(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "-";
}

}  // namespace

// The pointers lead into entries: they hold only while this object lives and its entries are not
// changed. The same goes for the other selections and entryById.
std::vector<const StoreEntry*> LibraryStores::openEntries() const {
  std::vector<const StoreEntry*> out;
  for (const auto& entry : entries)
    if (entry.open()) out.push_back(&entry);
  return out;
}

std::vector<const StoreEntry*> LibraryStores::usableEntries() const {
  std::vector<const StoreEntry*> out;
  for (const auto& entry : entries)
    if (entry.open() && !entry.leaving) out.push_back(&entry);
  return out;
}

std::vector<const StoreEntry*> LibraryStores::mirrorTargets() const {
  std::vector<const StoreEntry*> out;
  for (const auto& entry : entries)
    if (!entry.home && entry.open() && entry.role == StoreRole::library) out.push_back(&entry);
  return out;
}

const StoreEntry* LibraryStores::entryById(const std::string& id) const {
  for (const auto& entry : entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Moved at 1800000000000, the floor is 1799913600000, padded to "01799913600000". A move within
// the first day of the epoch is held at 0 and gives fourteen zeros instead of a minus sign, which
// would break the text order.
std::optional<std::string> LibraryStores::movedHomeFloor() const {
  if (homeIsOrigin() || !homeMovedMs) return std::nullopt;
  std::string digits = std::to_string(std::max<int64_t>(*homeMovedMs - 86'400'000, 0));
  if (digits.size() < 14) digits.insert(0, 14 - digits.size(), '0');
  return digits;
}

storage::StorePlan storePlanOf(const LibraryStores& stores) {
  std::vector<storage::PlanStore> planned;
  for (const auto& entry : stores.entries) {
    // The home goes to the plan through homeId. Stores that are not open are still passed, with
    // their flag false.
    if (entry.home) continue;
    planned.push_back({entry.id, entry.role, entry.open(), entry.leaving});
  }
  return storage::StorePlan::fromStores(stores.homeId, stores.libraryId, planned);
}

// Works in two passes, so that a store without a usable colour cannot take one that a later store
// has stored. With stored colours 2, 2 and none, oldest first, the first store keeps 2, the second
// gets 1 and the third gets 3.
std::map<std::string, int> assignStoreColors(const std::string& homeId,
                                             const std::vector<StoreListEntry>& list) {
  std::map<std::string, int> colours{{homeId, 0}};
  std::set<int> used{0};
  std::vector<const StoreListEntry*> order;
  for (const auto& entry : list)
    if (entry.id != homeId) order.push_back(&entry);
  // Oldest first, then by id: who wins a disputed colour does not depend on the order in which the
  // list arrives.
  std::stable_sort(order.begin(), order.end(), [](const StoreListEntry* a, const StoreListEntry* b) {
    if (recordCreatedMs(*a) != recordCreatedMs(*b)) return recordCreatedMs(*a) < recordCreatedMs(*b);
    return a->id < b->id;
  });
  std::vector<const StoreListEntry*> waiting;
  for (const auto* entry : order) {
    auto stored = storedColourOf(*entry);
    // The range is tested on the 64-bit value before the cast, so a huge stored number cannot be
    // cut down to a valid colour.
    if (stored && *stored >= 1 && *stored <= 5 && !used.count(static_cast<int>(*stored))) {
      colours[entry->id] = static_cast<int>(*stored);
      used.insert(static_cast<int>(*stored));
    } else {
      waiting.push_back(entry);
    }
  }
  int cycled = 0;
  for (const auto* entry : waiting) {
    // 0 stands for "nothing free found"; it cannot be mistaken for a result, since the search
    // starts at 1.
    int colour = 0;
    for (int c = 1; c <= 5 && colour == 0; ++c)
      if (!used.count(c)) colour = c;
    if (colour == 0) {
      // Reached once 1 to 5 are all taken: the sixth store besides the home shares colour 1, the
      // seventh colour 2, and so on round.
      colour = (cycled % 5) + 1;
      ++cycled;
    }
    used.insert(colour);
    colours[entry->id] = colour;
  }
  return colours;
}

// The separators keep neighbouring fields from running together, as "ab" + "c" and "a" + "bc"
// would. The order of the entries counts too, and an empty list gives an empty text.
std::string storeListSignature(const std::vector<StoreListEntry>& list) {
  std::string signature;
  for (const auto& entry : list) {
    signature += entry.id;
    signature += '\x1f';
    if (entry.record) {
      const auto& r = *entry.record;
      signature += r.fingerprint() + '\x1f' + r.name() + '\x1f' + r.roleName() + '\x1f' +
                   (r.leaving() ? "1" : "0") + '\x1f' + (isUsableRecord(r) ? "1" : "0") + '\x1f' +
                   colourText(storedColourOf(entry));
    } else {
      signature += "none";
    }
    signature += '\x1e';
  }
  return signature;
}

// The opener runs before anything is stored, so when it throws, nothing is kept and the next build
// tries again. A record with a new fingerprint gets a client of its own beside the former one.
std::shared_ptr<storage::ObjectStore> StoreClients::clientFor(const StoreRecord& record, const Opener& open) {
  auto key = record.fingerprint();
  auto found = clients_.find(key);
  if (found != clients_.end()) return found->second;
  auto store = open(record);
  clients_.emplace(key, store);
  return store;
}

LibraryStores buildLibraryStores(const StoresInput& input, StoreClients& clients,
                                 const StoreClients::Opener& open) {
  // A home without an id of its own takes the library's id, which is what homeIsOrigin() tests
  // for.
  const std::string homeId = input.home.id().value_or(input.libraryId);
  const StoreRecord homeRecord = input.home.toRecord(input.libraryId);

  StoreEntry homeEntry;
  homeEntry.id = homeId;
  homeEntry.name = input.home.label();
  homeEntry.kind = input.home.kind();
  homeEntry.role = StoreRole::library;
  homeEntry.home = true;
  homeEntry.place = placeLabel(homeRecord);
  homeEntry.store = input.homeStore;

  LibraryStores stores{input.libraryId, homeId, input.home.movedMs(), {}};
  // Neither clients nor open is touched on this path, so the caller may pass an empty opener with
  // an empty list.
  if (input.list.empty()) {
    stores.entries.push_back(std::move(homeEntry));
    return stores;
  }

  auto colours = assignStoreColors(homeId, input.list);
  std::vector<const StoreListEntry*> order;
  for (const auto& entry : input.list)
    if (entry.id != homeId) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(), [](const StoreListEntry* a, const StoreListEntry* b) {
    return recordCreatedMs(*a) < recordCreatedMs(*b);
  });

  // Points at the records inside input.list, which outlives this call.
  std::vector<const StoreRecord*> accepted;
  std::vector<StoreEntry> keepAll, others;
  for (const auto* listed : order) {
    const auto& record = listed->record;
    bool usable = record && isUsableRecord(*record);
    StoreEntry entry;
    entry.id = listed->id;
    if (!usable) entry.problem = kNeedsNewerVersion;
    if (usable) {
      if (record->samePlaceAs(homeRecord)) {
        entry.problem = kSameAsHome;
      } else {
        for (const auto* earlier : accepted) {
          if (record->samePlaceAs(*earlier)) {
            entry.problem = "The same place as " + earlier->name() + ", so it is not used";
            break;
          }
        }
      }
      if (entry.problem) {
        usable = false;
      } else {
        // Accepted before it is opened: a store that then fails to open still keeps a later record
        // of the same place out.
        accepted.push_back(&*record);
      }
    }
    if (usable) {
      try {
        entry.store = clients.clientFor(*record, open);
      } catch (...) {
        // A failing opener costs only its own entry; the loop goes on with the next store.
        kStoreListLog.w("a store could not be opened: " + LogError::of(std::current_exception()).typeName);
        entry.store = nullptr;
        entry.problem = kCouldNotOpen;
      }
    }
    entry.name = record && !record->name().empty() ? record->name() : "Store";
    if (record) entry.kind = storage::storeKindByName(record->kind());
    auto role = record ? storage::storeRoleByName(record->roleName()) : std::nullopt;
    // A missing or unknown role counts as photos, so the store lands in the later group and is not
    // taken for one that keeps everything.
    entry.role = role.value_or(StoreRole::photos);
    entry.place = record && isUsableRecord(*record) ? placeLabel(*record) : kNeedsNewerVersion;
    entry.record = record;
    entry.leaving = record && record->leaving();
    auto colour = colours.find(entry.id);
    entry.colour = colour == colours.end() ? 0 : colour->second;
    (entry.role == StoreRole::library ? keepAll : others).push_back(std::move(entry));
  }
  stores.entries.push_back(std::move(homeEntry));
  for (auto* group : {&keepAll, &others}) {
    std::stable_sort(group->begin(), group->end(), [](const StoreEntry& a, const StoreEntry& b) {
      return recordCreatedMs(a) < recordCreatedMs(b);
    });
    for (auto& entry : *group)
      stores.entries.push_back(std::move(entry));
  }
  return stores;
}

}  // namespace ombrel::stores
