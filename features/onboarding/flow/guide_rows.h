#pragma once
// A guide's steps as the guide view reads them; the onboarding screens and the add-store flow show them.
#include <QVariantList>

#include "features/onboarding/flow/storage_guides.h"

namespace ombrel {

// The shown steps: parts ([{kind: "text"|"label"|"separator", text}]), icon, detail, inputs ([{kind, key}]),
// last.
QVariantList guideStepsFor(const StorageGuide* guide, bool joining);

}  // namespace ombrel
