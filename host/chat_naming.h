#pragma once

// Event titles from a language model on this computer: the request the app sends, the prompt built from
// it, the shrinking of the prompt when the model's context is too small and the plain fallback when its
// guardrails refuse the structured answer. The model and the language recognizer are interfaces: where
// none is installed, nothing here is reached.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/channel/channel_value.h"

namespace ombrel {

struct NameRequest {
  std::string chat;
  std::string dates;
  int64_t count = 0;
  std::optional<std::string> place;
  std::vector<std::string> lines;

  // Members that are missing or of another kind take their defaults; lines holding anything but texts
  // count as none.
  static NameRequest read(const ChannelValue& arguments);
};

// The structured answer the model is asked for.
struct AlbumTitle {
  std::string event;
  std::string title;
  bool clear = false;
};

enum class NamingFailure { contextTooLarge, guardrail, other };

// A failure of the model as it reports it.
class LanguageModelError : public std::runtime_error {
 public:
  LanguageModelError(NamingFailure kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  NamingFailure kind() const { return kind_; }

 private:
  NamingFailure kind_;
};

NamingFailure failureKind(const std::exception_ptr& error);

// An on-device language model. Calls block until it answers; any of them may throw.
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // One of "available", "device", "off", "notReady", "unknown".
  virtual std::string availability() = 0;
  // A fresh session with `instructions`, answering `prompt` in the shape of an AlbumTitle.
  virtual AlbumTitle respondTitle(const std::string& instructions, const std::string& prompt) = 0;
  // The model with permissive guardrails, for plain text.
  virtual bool permissiveAvailable() = 0;
  virtual std::string respondText(const std::string& instructions, const std::string& prompt) = 0;
};

class LanguageRecognizer {
 public:
  virtual ~LanguageRecognizer() = default;
  // The dominant language's code ("de", "es"), none when it cannot tell.
  virtual std::optional<std::string> dominantLanguage(const std::string& text) = 0;
};

extern const char* const kChatNamingInstructions;
inline constexpr int kPromptStrides[] = {1, 2, 4, 8};

// The English name of the messages' language ("German"), none when it cannot be told or named.
std::optional<std::string> messageLanguage(const NameRequest& request, LanguageRecognizer* recognizer);
// Day headers ("# ...") always; other lines at every stride-th position.
std::string buildPrompt(const NameRequest& request, int stride, LanguageRecognizer* recognizer);
// The model's title for an event, or none: no usable model, a prompt that never fits, a refusal the
// fallback cannot answer either, or any other failure.
std::optional<AlbumTitle> suggestTitle(const NameRequest& request, LanguageModel* model,
                                       LanguageRecognizer* recognizer);
std::optional<AlbumTitle> plainTitle(const std::string& prompt, LanguageModel& model);

}  // namespace ombrel
