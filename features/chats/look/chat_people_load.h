#pragma once

#include <string>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/clip/model/chat_people.h"
#include "features/people/index/people_index.h"

namespace ombrel::chats {

// The length of the face model's vectors; stored vectors of another length come from another model.
inline constexpr size_t kChatFaceVectorLength = 128;
// The faces of one person that the looker seeds, best first.
inline constexpr size_t kChatFacesPerPerson = 60;

// The library's people as numbered face groups: person n (1-based, in the index's order) with up to 60 of
// its best faces' vectors; a hidden person keeps its number but no key. Blocking.
ChatPeople loadChatPeople(sync::db::LibraryDb& db, const people::PeopleIndex& index,
                          size_t vectorLength = kChatFaceVectorLength);

}  // namespace ombrel::chats
