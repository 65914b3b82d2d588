#pragma once

// The host's chooser for several files (the desktop portal's open panel), over the file channel.

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"

namespace ombrel {

// Which files the chooser offers: any file when `patterns` is empty, else those matching the glob
// patterns under one filter name.
struct PlainFilesChoice {
  std::string title;
  std::string filterName;
  std::vector<std::string> patterns;
};

// Asks the host inside the foreground hold, several files at once: the chosen local paths; none when the
// chooser was closed or no chooser answers.
QCoro::Task<std::vector<std::string>> pickPlainFiles(std::shared_ptr<MethodChannel> files,
                                                     PlainFilesChoice choice);

}  // namespace ombrel
