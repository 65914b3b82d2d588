/*
 * Holds the instantiation that json.h declares extern, for other files to link to.
 */
#include "core_base/src/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
