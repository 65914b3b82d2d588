#pragma once

// The two decisions every place that resolves near duplicates or bursts shares: remembering photos as
// different, and asking before photos that exist only in the library go to the trash.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/actions/photo_handoff.h"

#include "core/container/provider_container.h"

namespace ombrel::duplicates {

// Every two ids of each list remembered as different, in one transaction; answers the pairs (lesser,
// greater) it added, in the order found. Blocking; a failure stores no pair.
std::vector<std::pair<std::string, std::string>> rememberAsDifferent(
    sync::db::LibraryDb& db, const std::vector<std::vector<std::string>>& lists);
// Forgets exactly these pairs again (the undo of rememberAsDifferent). Blocking.
void forgetDifferent(sync::db::LibraryDb& db, const std::vector<std::pair<std::string, std::string>>& pairs);

// The title of the question before moving `count` files to the trash.
std::string moveToTrashTitle(int64_t count);

// Whether these files may go to the trash: yes at once when none exists only in the library; no when the
// asking screen is gone; else what the person answers.
QCoro::Task<bool> confirmTrash(ProviderContainer& container, QPointer<QObject> context,
                               std::vector<std::string> ids, library::HandoffQuestion& ask);

}  // namespace ombrel::duplicates
