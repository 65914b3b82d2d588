// Feeds arbitrary text to the readers of typed and pasted store addresses: the pasted-endpoint
// recogniser, the WebDAV address recognition, every preset's split of an address into its fields and
// back, the endpoint check for every offer and the add flow's address check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/onboarding/flow/pasted_endpoint.h"
#include "features/onboarding/flow/storage_options.h"
#include "features/onboarding/flow/webdav_presets.h"
#include "features/stores/add/guided_form.h"
#include "features/stores/add/store_flow_kernels.h"
#include "features/stores/problems/s3_endpoint_check.h"

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)parsePastedEndpoint(text);
  (void)webDavMatchForUrl(text);
  for (const auto& slug : webDavOptionSlugs()) {
    if (const auto* preset = webDavPresetFor(slug)) {
      // An address read into the fields builds back from them; a paste spreads only what it names.
      if (auto read = preset->fieldsFromUrl(text)) {
        (void)preset->endpointFor(*read);
        if (auto spread = spreadPastedAddress(*preset, "", text)) (void)preset->endpointFor(*spread);
      }
    }
  }
  (void)stores::regionOfPastedEndpoint(text);
  (void)checkEndpointText(text, nullptr);
  for (const auto& option : storageOptions())
    (void)checkEndpointText(text, &option);
  (void)stores::addressProblemFor(storage::StoreKind::webdav, text);
  (void)stores::addressProblemFor(storage::StoreKind::s3, text);
  return 0;
}
