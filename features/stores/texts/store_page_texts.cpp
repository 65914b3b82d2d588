/*
 * Words the page of a single store: role, originals, space, monthly cost and shared links. The
 * functions are pure and hand back finished strings, where an empty one means there is nothing to
 * say. Space text flows from spaceLine through pageSpaceText, which adds the full stop, and then
 * as a ready string into pageSummaryLine.
 */
#include "features/stores/texts/store_page_texts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ui/size_format.h"

namespace ombrel::stores {

std::string storeRoleLine(const StoreEntry& entry) {
  if (entry.home) return "Home";
  return storeRoleLabel(entry) + ", " + storeKindLabel(entry.kind);
}

std::string originalsLine(const std::optional<ContentCount>& counts) {
  // Missing counts and a count of 0 bytes read the same.
  if (counts && counts->bytes >= 1) return formatBytes(counts->bytes) + " of originals here";
  return "Nothing here yet";
}

std::string spaceLine(const storage::StoreSpace& space) {
  if (space.used && space.free)
    return formatBytes(*space.used) + " used, " + formatBytes(*space.free) + " free";
  if (space.used) return formatBytes(*space.used) + " used, no limit reported";
  if (space.free) return formatBytes(*space.free) + " free";
  return "No limit reported";
}

std::string pageSpaceText(const StoreEntry& entry, const SpaceAnswer& space,
                          const std::optional<std::string>& failure) {
  // A store that is not open shows its own problem, and the space answer is not looked at.
  if (!entry.open()) return entry.problem.value_or("Not used") + ".";
  switch (space.state) {
    case SpaceAnswer::State::answered:
      // An answer without figures becomes an empty StoreSpace and so reads "No limit reported."
      return spaceLine(space.space.value_or(storage::StoreSpace{})) + ".";
    case SpaceAnswer::State::failed:
      // The failure text ends the line as it stands, with no full stop added.
      return failure ? "Space could not be asked for: " + *failure : "Space could not be asked for.";
    case SpaceAnswer::State::loading:
      break;
  }
  return "Asking for space.";
}

std::string pageSummaryLine(const std::optional<ContentCount>& counts, const std::string& spaceText) {
  return (counts ? counts->describe("Nothing yet") + ". " : "") + spaceText;
}

std::string costLine(int64_t billedBytes, const std::optional<StorePrice>& price, const PricePreset* preset) {
  // Past this line at least one of price and preset exists, so the lookups below may use the
  // preset whenever there is no own price.
  if (billedBytes <= 0 || (!price && !preset)) return "";
  const double perTb = price ? price->perTb : preset->perTb;
  const std::string currency = price ? price->currency : preset->currency;
  // Free amount, minimum and rounding come from the preset even when the user's own price sets the
  // rate.
  const double freeGb = preset ? preset->freeGb : 0;
  const double minimumTb = preset ? preset->minimumTb : 0;
  const bool started = preset && preset->perStartedTb;
  // The order matters: take off the free part, round up to started terabytes, then apply the
  // minimum. With 10 GB free, 1.005 TB leaves 0.995 TB and rounds to 1; rounding first would bill
  // for 2. Units are decimal, 1e9 and 1e12 bytes.
  double billedTb = std::max(static_cast<double>(billedBytes) - freeGb * 1e9, 0.0) / 1e12;
  if (started) billedTb = std::ceil(billedTb);
  // Coming last, the minimum holds even when the free part covers everything.
  billedTb = std::max(billedTb, minimumTb);
  std::vector<std::string> qualifiers;
  if (minimumTb > 0) qualifiers.push_back("at least " + formatPriceAmount(minimumTb) + " TB billed");
  if (freeGb > 0) qualifiers.push_back("the first " + formatPriceAmount(freeGb) + " GB free");
  const std::string phrase = price ? "your price of " + priceText(currency, perTb)
                                   : std::string(preset->provider) + "'s price of " +
                                         priceText(currency, perTb, preset->perStartedTb);
  std::string line = "About " + formatMoney(currency, billedTb * perTb) + " a month for " +
                     formatBytes(billedBytes) + " at " + phrase;
  for (const auto& qualifier : qualifiers)
    line += ", " + qualifier;
  return line + ".";
}

std::string planLine(const std::optional<storage::StoreSpace>& space) {
  if (!space || !space->used || !space->free) return "";
  // Both figures are raised to at least 0 and added as floating point, so two huge values cannot
  // overflow int64_t.
  const long double used = std::max<int64_t>(*space->used, 0);
  const long double total = used + std::max<int64_t>(*space->free, 0);
  // An all-zero plan stops here, before the division. 300 used and 100 free give 75 %.
  if (!(total > 0)) return "";
  const auto share = std::llround(used * 100 / total);
  return "Paid as a plan, the same whatever the library holds: " + std::to_string(share) +
         " % of it is used.";
}

std::string linkNote(bool home, const std::optional<std::string>& linkStoreId, const std::string& storeId,
                     const std::string& linkStoreName) {
  // Three situations in order: links are made in this store, nowhere, or in another store. The
  // name is used in the last one alone, so it may be empty in the others.
  if (linkStoreId && *linkStoreId == storeId) {
    if (home) return "";
    return "Shared links and friends adding photos are made here, since the home is not an S3 bucket. A link "
           "leaves out what is kept only in other stores.";
  }
  if (!linkStoreId) {
    if (home)
      return "Shared links and friends adding photos need an S3 bucket, so they are off with this home. Add "
             "an S3 "
             "bucket that holds everything, and links are made there.";
    return "Shared links and friends adding photos need an S3 bucket that holds everything, and the library "
           "has "
           "none, so they are off.";
  }
  if (home)
    return "Shared links and friends adding photos need an S3 bucket, so they are made in " + linkStoreName +
           ".";
  return "Shared links and friends adding photos are made in " + linkStoreName +
         ". A link leaves out what is kept only here.";
}

}  // namespace ombrel::stores
