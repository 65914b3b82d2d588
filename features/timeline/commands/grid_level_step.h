#pragma once

#include <functional>

#include "core/settings/app_settings.h"

namespace ombrel {

// Steps the app's zoom level to the next level in the step's direction whose column count at this width
// differs; false, changing nothing, when there is none.
bool stepGridLevel(GridLevelNotifier& level, int step, const std::function<int(int level)>& columnsAt);

}  // namespace ombrel
