#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "features/camera/screens/cameras_model.h"

namespace ombrel::camera {

// The camera pages over the live app: the known cameras, the app's one pull and the cards section. The
// model registers itself with the screens and stays until the returned object goes.
std::unique_ptr<CamerasModel> wireCameraScreens(ProviderContainer& container);

}  // namespace ombrel::camera
