#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <functional>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// The host's concealed copy of a secret ("copySecret" of the hand-off channel): true once it is on the
// clipboard for a short while.
using CopySecret = std::function<QCoro::Task<ChannelReply>(std::string text)>;

// Copies recovery words joined by single spaces through the host's concealed copy, never the ordinary
// clipboard, and says how it went with `toast(text, error)`.
QCoro::Task<> copyMnemonic(CopySecret copySecret, QStringList words,
                           std::function<void(std::string, bool)> toast);

}  // namespace ombrel
