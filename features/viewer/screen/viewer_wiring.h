#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel::viewer {

class ViewerLauncher;

// The viewer screen's model for the live app: its services are the container's media fetcher, file
// actions, queue actions and the scope's grid snapshots, read when a viewer opens. Set as the
// "ViewerScreen" model while it lives.
std::unique_ptr<ViewerLauncher> wireViewerScreen(ProviderContainer& container);

}  // namespace ombrel::viewer
