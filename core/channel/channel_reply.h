#pragma once

#include <optional>
#include <string>

#include "core/channel/channel_value.h"

namespace ombrel {

// A coded error answered by a channel: a code and, when the channel gives them, a message and details.
struct ChannelError {
  std::string code;
  std::optional<std::string> message;
  ChannelValue details;

  bool operator==(const ChannelError&) const = default;
};

// The answer to one call: a value, a coded error, or the not-implemented answer (also what a channel
// without a handler answers; the app reads both as a missing handler).
class ChannelReply {
 public:
  static ChannelReply success(ChannelValue value = {});
  static ChannelReply error(std::string code, std::optional<std::string> message = std::nullopt,
                            ChannelValue details = {});
  static ChannelReply notImplemented();

  bool isSuccess() const { return kind_ == Kind::Success; }
  bool isError() const { return kind_ == Kind::Error; }
  bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }

  // The value of a success; null for the other answers.
  const ChannelValue& value() const { return value_; }
  // The error of an error answer; nullptr for the others.
  const ChannelError* error() const { return isError() ? &error_ : nullptr; }

  bool operator==(const ChannelReply&) const = default;
  std::string debugString() const;

 private:
  // Plain members rather than a variant: GCC 12 reports false uninitialised reads when a variant holds
  // the value's own variant.
  enum class Kind { Success, Error, NotImplemented };
  explicit ChannelReply(Kind kind) : kind_(kind) {}

  Kind kind_;
  ChannelValue value_;
  ChannelError error_;
};

// One call: the method name and its arguments.
struct MethodCall {
  std::string method;
  ChannelValue arguments;
};

}  // namespace ombrel
