#include "features/stores/problems/s3_endpoint_check.h"

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/provider_http.h"
#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/onboarding/flow/storage_options.h"

namespace ombrel {

std::optional<std::string> checkEndpointText(std::string_view text, const StorageOption* offer) {
  const S3Preset* preset = offer ? offer->s3Preset : nullptr;
  const std::string_view trimmed = storage::trimSpace(text);
  if (trimmed.empty()) {
    if (preset && !preset->regions.empty()) return "Pick the " + preset->regionWord + " above.";
    if (preset) return "Paste the endpoint the bucket shows.";
    return "Enter the full endpoint URL.";
  }
  if (hasWhitespace(trimmed)) return "Remove the spaces from the address.";
  if (trimmed.find('<') != std::string_view::npos) return "Replace the placeholder in the URL.";
  auto url = normalizeWebDavUrl(trimmed);
  // DNS names stop at 253 characters: anything longer is a paste gone wrong.
  if (!url || url->host.empty() || url->host.size() > 253) return "Enter the full endpoint URL.";
  // An in-memory store would vanish with the process while the library reports itself safe: never a home.
  if (url->scheme != "http" && url->scheme != "https")
    return "The endpoint has to start with https:// or http://.";
  if (url->scheme == "http" && !storage::isLocalNetworkHost(url->toString()))
    return "http:// only works for a bucket on your own network. Use https:// for this one.";
  if (auto pasted = parsePastedEndpoint(trimmed); pasted && pasted->known && pasted->bucket)
    return "The bucket name is part of this address.";
  if (preset && preset->endpointOnDomain && !preset->matchesHost(*url))
    return offer->name + " endpoints end in " + preset->domain + ".";
  return std::nullopt;
}

}  // namespace ombrel
