#include <cstdlib>

#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/store_errors.h"

using namespace ombrel;

// An opened manifest as a hostile bucket may hold it: parsing fails only with its named errors, and what
// parses writes a manifest that reads back and writes the same text (a face light without face boxes, say,
// is read but not written).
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
  std::string written = compactJson(manifest.toJson());
  if (compactJson(links::LinkManifest::parseText(written).toJson()) != written) std::abort();
  return 0;
}
