#pragma once

#include <qcoro/qcorotask.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"

namespace ombrel::library {

// An application that can open a file; `path` goes back to open().
struct AppChoice {
  std::string name;
  std::string path;
  bool operator==(const AppChoice&) const = default;
};

// The host answered the open_elsewhere channel with an error, or with a list that is not one of apps.
class OpenElsewhereFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The app's end of the host's open_elsewhere channel: which applications open a local file, and opening it
// with one of them.
class OpenElsewhere {
 public:
  explicit OpenElsewhere(ChannelRegistry& registry);

  // In the host's order; a null answer gives none. OpenElsewhereFailure for a channel error or an entry
  // without a name or a path.
  QCoro::Task<std::vector<AppChoice>> handlers(std::string path);
  // True when the host handed the file over; a host without the channel, or refusing, gives false.
  QCoro::Task<bool> open(std::string path, std::optional<std::string> mime = std::nullopt,
                         std::optional<std::string> appPath = std::nullopt);

 private:
  MethodChannel channel_;
};

}  // namespace ombrel::library
