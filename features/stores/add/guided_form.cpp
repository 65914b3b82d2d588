/*
 * Turns a service's setup guide into what its form needs: the order of the fields, their labels,
 * and the problem to show when a choice is missing or wrong. These are plain functions without
 * state, working from the guide, the preset and the text typed so far. The checks return the
 * message to show, and no value means there is nothing to object to.
 */
#include "features/stores/add/guided_form.h"

#include "core/ui/size_format.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/stores/problems/s3_endpoint_check.h"

namespace ombrel::stores {

// Follows the guide's steps and their inputs in order. A guide without a WebDAV preset passes
// null, and its preset fields are then skipped.
std::vector<std::string> guidedFocusOrder(const StorageGuide& guide, const WebDavPreset* preset) {
  std::vector<std::string> order;
  for (const GuideStep& step : guide.allSteps) {
    for (const GuideInput& input : step.inputs) {
      switch (input.kind) {
        case GuideInputKind::endpoint:
          order.emplace_back("endpoint");
          break;
        case GuideInputKind::bucket:
          order.emplace_back("bucket");
          break;
        case GuideInputKind::keys:
          // One input of the guide stands for two fields, so both names go in. The password below
          // also uses the name "secret".
          order.emplace_back("accessKey");
          order.emplace_back("secret");
          break;
        case GuideInputKind::user:
          // A preset with a user field of its own takes the place of the general one, which must
          // not be walked to as well.
          if (!preset || !preset->userField) order.emplace_back("user");
          break;
        case GuideInputKind::password:
          order.emplace_back("secret");
          break;
        case GuideInputKind::field: {
          // Stays null without a preset, without a key on the input, or when the preset doesn't
          // know the key.
          const WebDavField* field = preset && input.key ? preset->field(*input.key) : nullptr;
          if (field && field->kind != WebDavFieldKind::choice) order.push_back("dav." + field->key);
          break;
        }
        // Listed by name instead of under a default, so a compiler that checks enum switches can
        // point out a kind added later.
        case GuideInputKind::region:
          break;
      }
    }
  }
  return order;
}

std::optional<std::string> nextInFocusOrder(const std::vector<std::string>& order, std::string_view from) {
  // Comparing i + 1 keeps an empty list from wrapping round, as size() - 1 would. With endpoint
  // and bucket, the first leads to the second, and the second to none. The first match wins, so a
  // repeated name continues from its first place.
  for (size_t i = 0; i + 1 < order.size(); ++i)
    if (order[i] == from) return order[i + 1];
  return std::nullopt;
}

bool guideAsks(const StorageGuide& guide, GuideInputKind kind) {
  for (const GuideStep& step : guide.allSteps)
    for (const GuideInput& input : step.inputs)
      if (input.kind == kind) return true;
  return false;
}

std::string guidedUserLabel(WebDavUser kind) {
  return kind == WebDavUser::email ? "Email address" : "User name";
}

std::string guidedPasswordLabel(WebDavAppPassword kind) {
  // Any setting other than never asks for an app password, so a service where it is merely
  // possible gets that label too.
  return kind == WebDavAppPassword::never ? "Password" : "App password";
}

std::string largestFileLine(std::string_view offerName, int64_t bytes) {
  // The name is copied into a string first, because a string_view can't be joined with +.
  return std::string(offerName) + " takes files up to " + formatBytes(bytes) +
         ". Larger ones stay where they are.";
}

std::optional<std::string> regionPickProblem(const StorageOption& offer, std::string_view picked,
                                             bool guideHasEndpoint, std::string_view endpoint) {
  // An offer without a preset has no regions to pick from, so there is nothing to check.
  if (!offer.s3Preset) return std::nullopt;
  // The pick is looked up before the endpoint is checked, so a missing region is named first
  // instead of a complaint about the address that follows from it.
  if (!offer.s3Preset->region(picked)) return "Pick the " + offer.s3Preset->regionWord + ".";
  if (guideHasEndpoint) return std::nullopt;
  return checkEndpointText(endpoint, &offer);
}

std::optional<std::string> regionOfPastedEndpoint(std::string_view text) {
  auto pasted = parsePastedEndpoint(text);
  // No value can mean text that isn't an endpoint, an address that names a bucket, or one without
  // a region; the caller can't tell these apart.
  if (!pasted || pasted->bucket) return std::nullopt;
  return pasted->region;
}

std::optional<std::string> choiceProblem(std::string_view value) {
  if (value.empty()) return "Pick one";
  return std::nullopt;
}

}  // namespace ombrel::stores
