#include <cstdlib>
#include <string>

#include "core_base/src/json_depth.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/store_errors.h"

using namespace ombrel;

namespace {

// What reading gave: the manifest, or the error's text ("unsupported" for a later version).
struct Outcome {
  std::optional<links::LinkManifest> manifest;
  std::string error;
};

template <class Read>
Outcome outcomeOf(Read read) {
  Outcome outcome;
  try {
    outcome.manifest = read();
  } catch (const storage::FormatError& error) {
    outcome.error = error.what();
  } catch (const links::UnsupportedManifest&) {
    outcome.error = "unsupported";
  }
  return outcome;
}

}  // namespace

// An opened manifest as a hostile bucket may hold it: parsing fails only with its named errors and reads
// what the library's own parser, bounded the same way, reads; what parses writes, straight from its
// fields, the bytes its tree writes, and a manifest that reads back and writes the same text (a face light
// without face boxes, say, is read but not written).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome read = outcomeOf([&] { return links::LinkManifest::parseText(text); });
  Outcome viaTree = outcomeOf([&] {
    if (text.size() > links::kMaxManifestBytes || jsonNestsDeeperThan(text, links::kMaxManifestDepth))
      throw storage::FormatError("manifest field");
    auto json = parseJson(text);
    if (!json) throw storage::FormatError("manifest field");
    return links::LinkManifest::parse(*json);
  });
  if (read.error != viaTree.error || read.manifest != viaTree.manifest) std::abort();
  if (!read.manifest) return 0;
  const links::LinkManifest& manifest = *read.manifest;
  for (const auto& section : manifest.sections)
    for (int index : section.items)
      if (index < 0 || static_cast<size_t>(index) >= manifest.items.size()) std::abort();
  std::string written = manifest.toText();
  if (written != compactJson(manifest.toJson())) std::abort();
  if (links::LinkManifest::parseText(written).toText() != written) std::abort();
  return 0;
}
