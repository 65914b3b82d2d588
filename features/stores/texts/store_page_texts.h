#pragma once

// The texts of a store's page: its role line, originals, space, what it costs a month and what links
// do with it.

#include <cstdint>
#include <optional>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/prices/store_price.h"
#include "features/stores/records/library_stores.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

// "Home", or "<role>, <kind>".
std::string storeRoleLine(const StoreEntry& entry);
// "<size> of originals here", or "Nothing here yet".
std::string originalsLine(const std::optional<ContentCount>& counts);
// "No limit reported", "<used> used, no limit reported", "<free> free", "<used> used, <free> free".
std::string spaceLine(const storage::StoreSpace& space);
// The space part of the summary line; `failure` is the user text of a failed query, when it has one.
std::string pageSpaceText(const StoreEntry& entry, const SpaceAnswer& space,
                          const std::optional<std::string>& failure = std::nullopt);
// "<counts>. <space text>".
std::string pageSummaryLine(const std::optional<ContentCount>& counts, const std::string& spaceText);
// What an S3 store costs a month for the billed bytes; empty without a price or bytes.
std::string costLine(int64_t billedBytes, const std::optional<StorePrice>& price, const PricePreset* preset);
// A Dropbox or OneDrive plan's share in use; empty unless both figures are known.
std::string planLine(const std::optional<storage::StoreSpace>& space);
// What shared links do with this store; empty when there is nothing to say.
std::string linkNote(bool home, const std::optional<std::string>& linkStoreId, const std::string& storeId,
                     const std::string& linkStoreName);

inline constexpr const char* kHomeNote = "Where every device starts. Holds the keys and the history.";
inline constexpr const char* kLeavingNote =
    "Being removed. What only this store holds is copied to where it belongs first; then it leaves the list, "
    "an hour after the removal began at the soonest. Nothing in it is deleted.";
inline constexpr const char* kGoneStore = "This store is no longer in the library";

}  // namespace ombrel::stores
