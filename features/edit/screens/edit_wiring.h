#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/edit/screens/edit_screen_controller.h"

namespace ombrel::edit {

// The editor's services over the container: the file actions, settings, thumbnails and image workers.
EditServices editServicesOf(ProviderContainer& container);

// The edit screen's model for the live app, set as the "EditScreen" model while it lives; the grid's menu
// and the viewer open the editor through it.
std::unique_ptr<EditLauncher> wireEditScreen(ProviderContainer& container);

}  // namespace ombrel::edit
