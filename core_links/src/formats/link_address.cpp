/*
 * Joins the public address of a link. Key or salt follows the "#", a part browsers do not send to
 * the server.
 */
#include "core_links/src/formats/link_address.h"

#include "core_links/src/formats/b64u.h"
#include "core_links/src/formats/link_id.h"

namespace ombrel::links {

std::string linkAddress(const LinkConfig& config, const LinkAccess& access) {
  std::string fragment =
      config.id + (config.salt ? ".p." + base64UrlNoPad(*config.salt) : "." + base64UrlNoPad(config.key));
  return access.base + "/" + viewerPageKey(config.viewer) + "#" + fragment;
}

}  // namespace ombrel::links
