#pragma once
// A link's address handed to the world outside the app: the clipboard, the system's share service and
// the browser. Refusals are toasts, not errors.

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// Puts the text on the clipboard; toast "Link copied".
void copyLink(const std::string& text);
// Hands the text to the system's share service through the host ("shareText"). A host that took nothing
// says so in a toast; one built before the method existed asks for a rebuild. Other failures reach the
// caller.
QCoro::Task<> shareLink(std::shared_ptr<MethodChannel> channel, std::string text);
// Opens the address in the browser; toast when nothing did.
QCoro::Task<> openInBrowser(std::shared_ptr<MethodChannel> channel, std::string url);

inline constexpr const char* kLinkCopiedText = "Link copied";
inline constexpr const char* kNothingTakesLinkText = "Nothing here takes a link.";
inline constexpr const char* kNoBrowserText = "No browser took the link.";

}  // namespace ombrel
