#include "features/upload/pending_providers.h"

// The source registry in the container. The upload side's own providers define the same two; this file
// goes once both are in one tree.
namespace ombrel {

const Provider<UploadSourceMap> uploadSourcesProvider("uploadSourcesProvider",
                                                      [](Ref&) { return UploadSourceMap{}; });

const Provider<std::shared_ptr<UploadSourceRegistry>> uploadSourceRegistryProvider(
    "uploadSourceRegistryProvider",
    [](Ref& ref) { return buildSourceRegistry(ref.watch(uploadSourcesProvider), nullptr, nullptr); });

}  // namespace ombrel
