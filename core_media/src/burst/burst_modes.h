#pragma once

#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_media/src/burst/burst_check.h"
#include "core_media/src/burst/burst_merge.h"

// The two ways kept frames become one picture.
namespace ombrel::media::burst {

// Like exposures: averaged in linear light, each frame weighted per block by its agreement.
BurstMergeResult averageFrames(const MergeFrame& reference, const Scan& scan,
                               const std::vector<Aligned>& kept, const MergeProgress& report,
                               const CancelToken& stop);
// A bracket: exposure fusion through Laplacian pyramids, in bands. The reference's scan is let go once its
// ghost masks are made.
BurstMergeResult fuseFrames(const MergeFrame& reference, Scan scan, const std::vector<Aligned>& kept,
                            const MergeProgress& report, const CancelToken& stop);

}  // namespace ombrel::media::burst
