#pragma once

#include <memory>

#include "core/container/provider_container.h"
#include "features/camera/cable/screens/cards_section_model.h"

namespace ombrel::camera {

// The cards section's model over the live app: it follows the mounted cards, their records and the card
// import, and its "Import" starts a run of the app's card import.
std::unique_ptr<CardsSectionModel> liveCardsSection(ProviderContainer& container, QObject* parent = nullptr);

}  // namespace ombrel::camera
