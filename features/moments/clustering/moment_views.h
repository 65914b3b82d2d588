#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/moments/clustering/album_coverage.h"
#include "features/moments/clustering/moment_clusterer.h"
#include "features/moments/clustering/moment_keys.h"
#include "features/places/places/place_index.h"

namespace ombrel {

// Smaller moments are shown nowhere.
inline constexpr size_t kMomentMinFiles = 5;

struct MomentView {
  Moment moment;
  std::string title;
  std::string dates;
  std::string coverId;
  std::vector<std::string> collageIds;
  std::optional<Place> place;
};

// "Sat, 14 Jun 2025", "14 to 16 Jun 2025", "28 Jun to 2 Jul 2025" or "30 Dec 2024 to 2 Jan 2025", on the
// clocks where the first and last photos were taken.
std::string momentDates(const Moment& moment);
// Up to four ids spread evenly over the moment.
std::vector<std::string> momentCollage(const Moment& moment);
// A trip is named after the place most of its parts' files were near; anything else after its centre.
std::optional<Place> momentPlace(const Moment& moment, const PlaceResolver& resolver);
// The moment's middle file (the later of the two middle ones for an even count).
const std::string& momentCoverId(const Moment& moment);
// The cover of the newest moment with at least minFiles files, the first view's: it needs no place, so
// it is known before the place table is read. None without such a moment.
std::optional<std::string> newestMomentCover(const std::vector<Moment>& moments,
                                             size_t minFiles = kMomentMinFiles);
// Newest first, of moments with at least minFiles files.
std::vector<MomentView> momentViews(const std::vector<Moment>& moments, const PlaceResolver* resolver,
                                    size_t minFiles = kMomentMinFiles);
// "Lyon, FR, 14 to 16 Jun 2025", or the dates alone without a place.
std::string momentAlbumName(const MomentView& view);

// The views worth an album: big enough, not held back by a dismissed or saved key, not already covered.
std::vector<MomentView> suggestedMoments(const std::vector<MomentView>& views, const AlbumCoverage& coverage,
                                         const MomentKeys& keys);

}  // namespace ombrel
