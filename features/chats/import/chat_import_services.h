#pragma once

#include "core/container/provider_container.h"
#include "features/chats/import/chat_import_run.h"

namespace ombrel::chats {

// The run's services in the live app: the import controller's sourced import, the metadata reader's dates,
// the album actions for library copies (a failure joins none and is logged) and the caption writer (a file
// with a caption keeps it). `progress` is the caller's bar.
ChatImportServices chatImportServices(ProviderContainer& container, std::function<void(double)> progress);

}  // namespace ombrel::chats
