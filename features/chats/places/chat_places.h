#pragma once

// Places for a chat's events from the library's moments: the outing the user's own photos of those days
// belong to.

#include <optional>
#include <string>
#include <vector>

#include "core_chats/src/events/chat_splits.h"
#include "features/moments/clustering/moment_views.h"

namespace ombrel::chats {

// The place that holds the most files over the moments that are not trips; the first to reach a total
// wins a tie.
std::optional<Place> commonPlace(const std::vector<MomentView>& moments);

// The title of the moment that covers most of the group's media, from 6 hours before it to 48 hours
// after it, when it covers at least 40 % of them and at least 3. Ordinary moments at the usual place say
// nothing about an outing and are passed over.
std::optional<std::string> eventPlace(const ChatGroup& group, const std::vector<MomentView>& moments);

}  // namespace ombrel::chats
