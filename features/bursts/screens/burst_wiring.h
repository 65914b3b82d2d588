#pragma once

// The burst screen joined to the open library, and how the app opens it.

#include <memory>

#include "core/container/provider_container.h"
#include "features/bursts/screens/burst_screen_controller.h"

namespace ombrel::bursts {

// Registers the screen of "/burst" over the library of `container`.
std::unique_ptr<BurstLauncher> wireBurstScreen(ProviderContainer& container);

// Shows the burst screen; refuses fewer than two files.
void openBurst(ProviderContainer& container, BurstArgs args);

}  // namespace ombrel::bursts
