#pragma once

// The app's side of the host's file_trash channel: moving a file to the desktop Trash, putting it back,
// moving an emptied folder there, asking whether a folder is writable and letting the user choose files.
// All calls are made and answered on the UI thread.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "core/channel/channel_reply.h"
#include "core/channel/method_channel.h"
#include "features/cleanup/engine/free_space_engine.h"

namespace ombrel::cleanup {

// How the host's answer to a move reads: "no_reply" for none, "not_available" when nothing serves the
// channel, the platform error's code, else the reply's own code (or "unknown") with its errno.
// `alwaysConfirmed`: an emptied folder counts as seen in the Trash once moved.
TrashResult trashResultOf(const ChannelReply& reply, bool alwaysConfirmed = false);
// The same for putting back: none when the file is back, else the refusal code.
std::optional<std::string> putBackRefusalOf(const ChannelReply& reply);

class NativeLocalTrash {
 public:
  explicit NativeLocalTrash(ChannelRegistry& registry);

  // False for any failure.
  QCoro::Task<bool> canWrite(std::string path);
  // Empty for any failure.
  QCoro::Task<std::vector<std::string>> choose(std::optional<std::string> prompt, bool inDownloads = false,
                                               bool multiple = true);
  QCoro::Task<TrashResult> trash(std::string path, std::string root);
  QCoro::Task<std::optional<std::string>> putBack(std::string from, std::string path, std::string root);
  QCoro::Task<TrashResult> trashEmptyFolder(std::string path, std::string root);

 private:
  MethodChannel channel_;
};

}  // namespace ombrel::cleanup
