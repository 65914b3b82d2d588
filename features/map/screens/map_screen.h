#pragma once

namespace ombrel {

// The page at "/map" and "/map/focus" (module Ombrel.Map).
void registerMapScreen();

}  // namespace ombrel
