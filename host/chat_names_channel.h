#pragma once

#include <memory>

#include "core/channel/method_channel.h"
#include "host/chat_naming.h"

namespace ombrel {

// com.qorv_apps.ombrel/chat_names: "availability" answers whether an on-device language model can name
// chat events, "name" answers {"title", "clear"} for one event or null. Without a model, as on this
// system, availability is "os" and every name is null; no message ever leaves the computer.
class ChatNamesChannel {
 public:
  explicit ChatNamesChannel(ChannelRegistry& registry, std::shared_ptr<LanguageModel> model = nullptr,
                            std::shared_ptr<LanguageRecognizer> recognizer = nullptr);

  std::string modelAvailability() const;

 private:
  void handle(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
  std::shared_ptr<LanguageModel> model_;
  std::shared_ptr<LanguageRecognizer> recognizer_;
};

}  // namespace ombrel
