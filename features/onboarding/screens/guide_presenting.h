#pragma once
// What the guide view reads of a guide, and opening a guide's page.
#include <QVariantList>
#include <string>

#include "features/onboarding/flow/guide_rows.h"
#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel {

// Opens the page in the desktop's browser; a toast says so when none took it.
void openInBrowser(const OnboardingServices& services, std::string address);

}  // namespace ombrel
