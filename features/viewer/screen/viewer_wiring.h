#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/provider_container.h"

namespace ombrel::viewer {

class ViewerLauncher;

// The enhance toggle of one photo, from the editor's part; the app's wiring sets it once. Without it the
// viewer offers no "Enhance, or take it off".
void setViewerEnhanceToggle(std::function<QCoro::Task<>(std::string id)> toggle);

// The look clipboard, from the editor's part; the app's wiring sets it once. Without it the viewer offers
// no copying or pasting of adjustments.
struct ViewerLookClipboard {
  std::function<QCoro::Task<>(std::string id)> copy;
  std::function<QCoro::Task<>(std::vector<std::string> ids)> paste;
  std::function<bool()> holdsLook;
  std::function<bool(const std::string& id)> hasLook;
};
void setViewerLookClipboard(ViewerLookClipboard clipboard);

// The viewer screen's model for the live app: its services are the container's media fetcher, file
// actions, queue actions and the scope's grid snapshots, read when a viewer opens. Set as the
// "ViewerScreen" model while it lives.
std::unique_ptr<ViewerLauncher> wireViewerScreen(ProviderContainer& container);

}  // namespace ombrel::viewer
