/*
 * Asks a language model for an album title based on chat messages. suggestTitle drives it:
 * buildPrompt writes the request as text, with a language hint from messageLanguage, and
 * failureKind decides what follows a failed attempt. A prompt that was too large is tried again
 * with the next stride, a guardrail refusal goes to plainTitle, and anything else ends without a
 * title.
 */
#include "host/chat_naming.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ombrel {

// The "# " marker promised to the model here is the one isDayHeader looks for; the two have to
// change together.
const char* const kChatNamingInstructions =
    "You name photo albums. An album holds the photos and videos people sent in a chat during one event. You "
    "get the messages written in the chat around that time. Work out what the event was: a trip, a visit, a "
    "celebration, an outing or an activity, and where it was if the messages say so. Lines starting with # "
    "give the day the messages below them were written.\n"
    "Give a title of one to five words in the language the messages are written in, the way a person would "
    "label the album, for example \"Skiing in Ischgl\", \"Tavrin's birthday\", \"Weekend in Hamburg\" or "
    "\"Garden party\".\n"
    "Never put a date, a weekday, a year, the chat's name or the word photos into the title. Never make up a "
    "place or an occasion the messages do not mention. When the messages do not make it plain, set clear to "
    "false.";

namespace {

bool isDayHeader(const std::string& line) {
  return line.rfind("# ", 0) == 0;
}

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && isSpaceByte(text[start]))
    ++start;
  while (end > start && isSpaceByte(text[end - 1]))
    --end;
  return text.substr(start, end - start);
}

}  // namespace

NameRequest NameRequest::read(const ChannelValue& arguments) {
  ChannelArgs args(arguments);
  NameRequest request;
  request.chat = args.text("chat").value_or("");
  request.dates = args.text("dates").value_or("");
  request.count = args.integer("count").value_or(0);
  request.place = args.text("place");
  if (const auto* list = args.list("lines")) {
    for (const auto& item : *list) {
      if (!item.text()) {
        // One item that is not text discards the whole list, so a request carries all its lines or
        // none.
        request.lines.clear();
        break;
      }
      request.lines.push_back(*item.text());
    }
  }
  return request;
}

// Needs a non-null exception pointer; rethrowing is how the stored exception's type is recovered.
NamingFailure failureKind(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LanguageModelError& failure) {
    return failure.kind();
  } catch (...) {
    return NamingFailure::other;
  }
}

std::optional<std::string> messageLanguage(const NameRequest& request, LanguageRecognizer* recognizer) {
  if (!recognizer) return std::nullopt;
  std::string text;
  bool first = true;
  for (const auto& line : request.lines) {
    // Day headers are left out so that their text does not sway the language guess.
    if (isDayHeader(line)) continue;
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  std::optional<std::string> code;
  try {
    code = recognizer->dominantLanguage(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!code || code->empty()) return std::nullopt;
  const icu::Locale language(code->c_str());
  // Filters out codes ICU cannot parse and those without a language part.
  if (language.isBogus() || !*language.getLanguage()) return std::nullopt;
  icu::UnicodeString name;
  language.getDisplayLanguage(icu::Locale("en"), name);
  std::string out;
  name.toUTF8String(out);
  // ICU answers the code itself when it has no name for it.
  if (out.empty() || out == language.getLanguage()) return std::nullopt;
  return out;
}

std::string buildPrompt(const NameRequest& request, int stride, LanguageRecognizer* recognizer) {
  std::string prompt = "Chat: " + request.chat + "\n";
  prompt += "Photos and videos sent: " + request.dates + ", " + std::to_string(request.count) + " of them\n";
  if (request.place && !request.place->empty())
    prompt += "Where my own photos of these days were taken: " + *request.place + "\n";
  prompt += "Messages:\n";
  for (size_t i = 0; i < request.lines.size(); ++i) {
    const auto& line = request.lines[i];
    if (stride <= 1 || i % static_cast<size_t>(stride) == 0 || isDayHeader(line)) prompt += line + "\n";
  }
  // Detection uses the full request, so a thinned prompt names the same language.
  if (auto language = messageLanguage(request, recognizer))
    prompt += "Write the title in " + *language + ".\n";
  return prompt;
}

std::optional<AlbumTitle> plainTitle(const std::string& prompt, LanguageModel& model) {
  std::string answer;
  try {
    // Inside the try, since this question may throw as well as the request itself.
    if (!model.permissiveAvailable()) return std::nullopt;
    answer = model.respondText(kChatNamingInstructions,
                               prompt +
                                   "\nAnswer with the title alone on one line, or with a single - when the "
                                   "messages do not make it plain.");
  } catch (...) {
    return std::nullopt;
  }
  std::string first;
  size_t from = 0;
  // Finds the first non-empty line, so "\n Garden party \nMore" gives "Garden party" once trimmed.
  // A first line of blanks alone is taken too and then ends as no title.
  while (from <= answer.size()) {
    const size_t end = answer.find('\n', from);
    const std::string piece = answer.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!piece.empty()) {
      first = piece;
      break;
    }
    if (end == std::string::npos) break;
    from = end + 1;
  }
  first = trimmed(first);
  if (first.empty() || first == "-") return std::nullopt;
  // The plain answer has no flag of its own; as "-" was ruled out above, a remaining title counts
  // as clear.
  return AlbumTitle{"", first, true};
}

std::optional<AlbumTitle> suggestTitle(const NameRequest& request, LanguageModel* model,
                                       LanguageRecognizer* recognizer) {
  if (!model) return std::nullopt;
  try {
    // Any word other than "available" ends here, before a prompt is built.
    if (model->availability() != "available") return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  for (size_t attempt = 0; attempt < std::size(kPromptStrides); ++attempt) {
    const std::string prompt = buildPrompt(request, kPromptStrides[attempt], recognizer);
    try {
      auto answer = model->respondTitle(kChatNamingInstructions, prompt);
      // The event text is dropped, so callers get just the title and the clear flag, as from
      // plainTitle.
      answer.event.clear();
      return answer;
    } catch (...) {
      switch (failureKind(std::current_exception())) {
        case NamingFailure::contextTooLarge:
          // Continues the for loop, not the switch: the next stride is tried, and after the last
          // one the function returns no title.
          continue;
        case NamingFailure::guardrail:
          // Reuses the prompt of this attempt, so lines already thinned out stay out.
          return plainTitle(prompt, *model);
        case NamingFailure::other:
          return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace ombrel
