#include <cstdlib>

#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/store_errors.h"

using namespace ombrel;

// An opened manifest as a hostile bucket may hold it: parsing fails only with its named errors, and what
// parses writes a manifest that parses to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  links::LinkManifest manifest;
  try {
    manifest = links::LinkManifest::parseText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const storage::FormatError&) {
    return 0;
  } catch (const links::UnsupportedManifest&) {
    return 0;
  }
  for (const auto& section : manifest.sections)
    for (int index : section.items)
      if (index < 0 || static_cast<size_t>(index) >= manifest.items.size()) std::abort();
  if (links::LinkManifest::parse(manifest.toJson()) != manifest) std::abort();
  return 0;
}
