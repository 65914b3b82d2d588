#pragma once

#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/calendar/today/on_this_day.h"

namespace ombrel {

// Today's date in every earlier year of the library, newest first: one statement finds the first year,
// one more serves every year at once.
std::vector<OnThisDayYear> loadOnThisDay(sync::db::DbContext& context, const CivilDate& today);

}  // namespace ombrel
