#pragma once

// Opens an address in the desktop's browser through the host's hand-off channel: the one way every
// screen leaves the app for a web page.

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// True only when the host says the system opened the address. A host without the channel, an error or
// an empty answer give false; so does any address that is not http or https.
QCoro::Task<bool> openExternalUrl(std::shared_ptr<MethodChannel> channel, std::string url);

}  // namespace ombrel
