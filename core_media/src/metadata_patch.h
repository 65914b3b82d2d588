#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"

namespace ombrel::media {

// Trims each tag, folds inner white space to one blank, drops empty ones and later case-insensitive repeats.
std::vector<std::string> splitTagList(const std::vector<std::string>& tags);

// {"tags": the current tags of metadata without those in remove (compared in lower case), then add}.
Json tagsPatch(const Json& metadata, const std::vector<std::string>& remove,
               const std::vector<std::string>& add = {});

// {"caption": the trimmed text}, or {"caption": null}, which removes the caption, for an empty or missing
// one.
Json captionPatch(const std::optional<std::string>& text);

// {"tags": splitTagList(tags)}.
Json tagsPatchOf(const std::vector<std::string>& tags);

}  // namespace ombrel::media
