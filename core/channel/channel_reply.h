#pragma once

#include <optional>
#include <string>
#include <variant>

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
  // Made out of line: GCC 12 warns falsely about the variant when these are inlined into callers.
  static ChannelReply success(ChannelValue value = {});
  static ChannelReply error(std::string code, std::optional<std::string> message = std::nullopt,
                            ChannelValue details = {});
  static ChannelReply notImplemented();

  bool isSuccess() const { return std::holds_alternative<ChannelValue>(answer_); }
  bool isError() const { return std::holds_alternative<ChannelError>(answer_); }
  bool isNotImplemented() const { return std::holds_alternative<NotImplemented>(answer_); }

  // The value of a success; null for the other answers.
  const ChannelValue& value() const;
  // The error of an error answer; nullptr for the others.
  const ChannelError* error() const { return std::get_if<ChannelError>(&answer_); }

  bool operator==(const ChannelReply&) const = default;
  std::string debugString() const;

 private:
  struct NotImplemented {
    bool operator==(const NotImplemented&) const = default;
  };
  explicit ChannelReply(std::variant<ChannelValue, ChannelError, NotImplemented> answer)
      : answer_(std::move(answer)) {}

  std::variant<ChannelValue, ChannelError, NotImplemented> answer_;
};

// One call: the method name and its arguments.
struct MethodCall {
  std::string method;
  ChannelValue arguments;
};

}  // namespace ombrel
