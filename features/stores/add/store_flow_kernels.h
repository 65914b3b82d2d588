#pragma once
// The add-store and change-store flow's decisions that need no window: which steps a kind walks through,
// what each step is called, the default name, colour and final record of a new store, the form's
// validators and the sentences the flow shows after its checks.
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_storage/src/common/store_record.h"
#include "features/stores/records/store_records.h"

namespace ombrel::storage {
class S3Config;
}

namespace ombrel::stores {

enum class FlowStep { kind, provider, connect, name, holds, contents };

// kind, the offers of the kind when it has any (S3 and WebDAV), connect, name, holds, contents.
std::vector<FlowStep> flowSteps(std::optional<storage::StoreKind> kind);

// "S3 bucket", "WebDAV", "Dropbox", "OneDrive", or "store" before a kind is chosen.
std::string kindLabel(std::optional<storage::StoreKind> kind);

// The role a kind starts with: everything for an S3 bucket, what is sent there for the others.
storage::StoreRole startingRole(storage::StoreKind kind);
// Dropbox and OneDrive sign in through the browser; the others take what the form holds.
bool signsIn(std::optional<storage::StoreKind> kind);

// What the flow knows when it builds a step's header.
struct StepContext {
  std::optional<storage::StoreKind> kind;
  bool editing = false;
  std::string oldName;      // the changed record's name
  std::string previewName;  // the name the new store will carry
  storage::StoreRole role = storage::StoreRole::photos;
};

struct StepHeading {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<int> step;  // counted from 1; none for the connect step of a change
  std::optional<int> steps;
  bool operator==(const StepHeading&) const = default;
};

StepHeading stepHeading(FlowStep step, const StepContext& context, bool guided);

// The bucket (S3), the address's host (WebDAV), the service's name (Dropbox, OneDrive); empty otherwise.
std::string defaultStoreName(std::optional<storage::StoreKind> kind, std::string_view bucket,
                             std::string_view address);

// Where a new store points, to tell it from another store of the same name: the folder's host and path
// (WebDAV), the bucket and its endpoint's host (S3); empty for a service with one folder per account.
std::string storePlaceName(std::optional<storage::StoreKind> kind, std::string_view bucket,
                           std::string_view endpoint, std::string_view address);

// `name` when no store in `taken` is called so (blanks and case aside); else `place` when that is free;
// else the first free of `name` followed by " 2", " 3"... An empty name stays empty.
std::string distinctStoreName(const std::string& name, const std::string& place,
                              const std::vector<std::string>& taken);

// The typed name trimmed, else the default name, else "Store".
std::string finalStoreName(std::string_view typed, std::string_view defaultName);

// The colour the store will get next to the library's other stores; 1 when the assignment has none.
int newStoreColour(const std::string& homeId, std::vector<StoreListEntry> list, const StoreListEntry& added);

// The checked record as it is saved: its final name, the chosen role and the colour in its extra map.
storage::StoreRecord finalRecord(const storage::StoreRecord& checked, std::string_view typedName,
                                 std::string_view defaultName, storage::StoreRole role, int colour);

// The provider a bucket belongs to, by the host of its identity: a listed provider's domain, else the
// host itself (an address, a host with a port, a short name) or its last two labels.
std::string providerFamily(std::string_view host);
bool sameProviderFamily(const storage::S3Config& a, const storage::S3Config& b);

// The form's validators; each gives the message or none.
std::optional<std::string> requiredProblem(std::string_view value);
std::optional<std::string> secretProblemFor(storage::StoreKind kind, bool editing, std::string_view value);
std::optional<std::string> accessKeyProblemFor(std::string_view value, std::string_view secret,
                                               std::string_view storedSecret, bool editing, bool compare);
std::optional<std::string> addressProblemFor(storage::StoreKind kind, std::string_view value);

// The secret the candidate uses: a typed one, else the stored one when a store is changed. An S3 key
// is trimmed (its validator refuses inner blanks); a WebDAV password is taken exactly as typed.
std::string candidateSecret(storage::StoreKind kind, const std::string& typed, bool editing,
                            const std::string& stored);

// The sentence when shared links stand in the way of moving the store that hosts them.
std::string linksBlockingText(int64_t links);

// What a store change that failed says: a full copy's pass holds the store, else the error's sentence.
inline constexpr const char* kCopyRunningText =
    "A copy is running right now. Nothing was changed. Try again when it is through.";
std::string changeFailedText(const std::exception_ptr& error);

// The holds step: the fit sentence and whether it warns.
struct FitText {
  std::string text;
  bool warns = false;
  bool operator==(const FitText&) const = default;
};
FitText fitText(std::optional<int64_t> librarySize, std::optional<int64_t> freeBytes);
std::string freeText(std::optional<int64_t> freeBytes);
inline constexpr const char* kBlockedByObjects =
    "It already holds photos sent there before and no library. A full copy needs an empty place.";
inline constexpr const char* kHoldsThisLibrary =
    "It already holds this library, so the copy picks up where it left off.";
inline constexpr const char* kSameProvider =
    "Same provider as the home: this helps against a deleted bucket, not against the provider closing the "
    "account.";

// The last step's main button: "Adding" while busy, "Add and send 3", or "Add".
std::string addButtonLabel(bool busy, storage::StoreRole role, size_t ticked);

// The toast after adding: the name and what starts now.
std::string addedToast(const std::string& name, storage::StoreRole role, int changedCollections);

}  // namespace ombrel::stores
