/*
 * Joins the words, awaits the host's copy, wipes the joined string and reports the outcome through
 * toast.
 */
#include "core/ui/mnemonic_copy.h"

#include <sodium.h>

#include "core/log/log.h"

namespace ombrel {

// The parameters are taken by value so that the coroutine owns them across the await.
QCoro::Task<> copyMnemonic(CopySecret copySecret, QStringList words,
                           std::function<void(std::string, bool)> toast) {
  if (!copySecret || words.isEmpty()) co_return;
  std::string joined = words.join(QLatin1Char(' ')).toStdString();
  ChannelReply reply = ChannelReply::notImplemented();
  try {
    reply = co_await copySecret(joined);
  } catch (...) {
    reply = ChannelReply::error("copy_failed");
  }
  // Reached after a throw as well, since the catch turns it into an error reply.
  if (!joined.empty()) sodium_memzero(joined.data(), joined.size());
  // A success reply carrying anything but true counts as a failure.
  if (reply.isSuccess() && reply.value() == ChannelValue(true)) {
    toast("Copied. It leaves the clipboard after 2 minutes.", false);
    co_return;
  }
  // Never the ordinary clipboard: a phrase there would outlive the session in every clipboard history.
  if (const ChannelError* error = reply.error())
    ScopedLog("recovery").w("recovery phrase not copied: " + error->code);
  toast("The phrase could not be copied.", true);
}

}  // namespace ombrel
