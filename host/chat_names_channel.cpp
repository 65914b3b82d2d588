/*
 * Answers whether a language model can name chat events and passes naming requests to suggestTitle
 * on a pool thread. handle reads the arguments before the task starts, so the task works on its
 * own request.
 */
#include "host/chat_names_channel.h"

#include <QThreadPool>

namespace ombrel {

ChatNamesChannel::ChatNamesChannel(ChannelRegistry& registry, std::shared_ptr<LanguageModel> model,
                                   std::shared_ptr<LanguageRecognizer> recognizer)
    : channel_(registry, channelName("chat_names"), ChannelSide::Host),
      model_(std::move(model)),
      recognizer_(std::move(recognizer)) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

std::string ChatNamesChannel::modelAvailability() const {
  if (!model_) return "os";
  try {
    const std::string word = model_->availability();
    // Only these four words pass; any other word, like an exception from the model, becomes
    // "unknown".
    if (word == "available" || word == "device" || word == "off" || word == "notReady") return word;
  } catch (...) {
  }
  return "unknown";
}

void ChatNamesChannel::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method == "availability") return result.success(modelAvailability());
  if (call.method != "name") return result.notImplemented();
  // Malformed arguments and a missing model answer null at once, without using a thread.
  if (!call.arguments.map() || !model_) return result.success();
  // The model may take seconds: it runs off the main thread, and the answer finds its way back there.
  QThreadPool::globalInstance()->start(
      [model = model_, recognizer = recognizer_, request = NameRequest::read(call.arguments), result] {
        // The captured shared pointers keep the model and the recognizer alive until the task
        // ends, even if the channel is gone.
        const auto answer = suggestTitle(request, model.get(), recognizer.get());
        if (!answer) return result.success();
        result.success(ChannelMap{{"title", answer->title}, {"clear", answer->clear}});
      });
}

}  // namespace ombrel
