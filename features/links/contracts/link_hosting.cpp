/*
 * Defines the provider with a default that gives a null pointer, so callers must check it unless
 * an override supplies the service.
 */
#include "features/links/contracts/link_hosting.h"

namespace ombrel {

const Provider<std::shared_ptr<LinkHosting>> linkHostingProvider("linkHostingProvider",
                                                                 [](Ref&) -> std::shared_ptr<LinkHosting> {
                                                                   return nullptr;
                                                                 });

}  // namespace ombrel
