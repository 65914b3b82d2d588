#pragma once

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>

#include "core/channel/method_channel.h"
#include "core_base/src/bytes.h"

namespace ombrel::search {

// The host has no text recognition.
class TextEngineMissing : public std::runtime_error {
 public:
  TextEngineMissing() : std::runtime_error("no text recognition") {}
};
// The host could not read this picture.
class TextEngineRefused : public std::runtime_error {
 public:
  TextEngineRefused() : std::runtime_error("picture refused") {}
};

// Reads the text in a JPEG. UI thread.
class TextEngine {
 public:
  virtual ~TextEngine() = default;
  virtual QCoro::Task<std::string> read(Bytes jpeg) = 0;
};

// The host's text recognition channel: a null answer is the empty text.
class ChannelTextEngine final : public TextEngine {
 public:
  explicit ChannelTextEngine(ChannelRegistry& registry);
  QCoro::Task<std::string> read(Bytes jpeg) override;

 private:
  MethodChannel channel_;
};

}  // namespace ombrel::search
