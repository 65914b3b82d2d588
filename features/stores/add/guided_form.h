#pragma once
// The connect step when a listed service was picked: the order the keyboard walks its fields, their
// labels and checks, the region picker's endpoint, and a pasted address spread over the service's fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/onboarding/flow/storage_guides.h"
#include "features/onboarding/flow/webdav_presets.h"

namespace ombrel::stores {

// The fields Return walks through, by name: "endpoint", "bucket", "accessKey", "secret", "user" and
// "dav." + a WebDAV field key. A region picker, a choice and a field the preset lacks are left out.
std::vector<std::string> guidedFocusOrder(const StorageGuide& guide, const WebDavPreset* preset);

// The field after `from`; none at the last one and outside the order, where Return runs the check.
std::optional<std::string> nextInFocusOrder(const std::vector<std::string>& order, std::string_view from);

bool guideAsks(const StorageGuide& guide, GuideInputKind kind);

std::string guidedUserLabel(WebDavUser kind);
std::string guidedPasswordLabel(WebDavAppPassword kind);

// "<service> takes files up to 1 GB. Larger ones stay where they are."
std::string largestFileLine(std::string_view offerName, int64_t bytes);

// The region picker's check: a region of the offer must be picked; then, when no endpoint field of its
// own follows in the guide, the endpoint the pick made is checked.
std::optional<std::string> regionPickProblem(const StorageOption& offer, std::string_view picked,
                                             bool guideHasEndpoint, std::string_view endpoint);

// The region an endpoint pasted into the guided field names, when it names one and no bucket.
std::optional<std::string> regionOfPastedEndpoint(std::string_view text);

// "Pick one" while a drop-down has no value.
std::optional<std::string> choiceProblem(std::string_view value);

}  // namespace ombrel::stores
