/*
 * Checks how a chat's messages become an album title: a request is read from channel values,
 * written out as a prompt, put to a language model and, after a refusal, put again as a plain
 * question. A scripted model and a fixed recognizer decide the answers beforehand, and the
 * recorded prompts are compared with what buildPrompt gives for the same request. The last two
 * tests go through the channel itself, once without a model and once with one.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "host/chat_names_channel.h"
#include "host/tests/channel_call.h"

namespace ombrel::chat_names_test {

// A model that answers from a script, one step per call, and keeps the prompts it was given.
class ScriptedModel : public LanguageModel {
 public:
  // A step with a failure throws it as a LanguageModelError; otherwise its title is returned.
  struct Step {
    std::optional<NamingFailure> failure;
    AlbumTitle title;
  };
  std::string state = "available";
  bool permissive = true;
  std::deque<Step> guided;
  std::deque<std::optional<std::string>> plain;  // none: throws
  std::vector<std::string> prompts;
  std::vector<std::string> plainPrompts;

  std::string availability() override { return state; }
  AlbumTitle respondTitle(const std::string& instructions, const std::string& prompt) override {
    // Both respond methods take this lock, so calls from several threads cannot garble the script
    // or the recorded prompts. The tests read those lists without it, after the answer has come.
    std::lock_guard lock(mutex_);
    EXPECT_EQ(instructions, kChatNamingInstructions);
    // Recorded before anything can throw, so failed attempts count too.
    prompts.push_back(prompt);
    if (guided.empty()) throw std::runtime_error("script ran out");
    auto step = guided.front();
    guided.pop_front();
    if (step.failure) throw LanguageModelError(*step.failure, "scripted");
    return step.title;
  }
  bool permissiveAvailable() override { return permissive; }
  std::string respondText(const std::string&, const std::string& prompt) override {
    std::lock_guard lock(mutex_);
    plainPrompts.push_back(prompt);
    // A scripted refusal is not popped: it stays at the front and refuses later calls as well.
    if (plain.empty() || !plain.front()) throw std::runtime_error("refused");
    auto answer = *plain.front();
    plain.pop_front();
    return answer;
  }

 private:
  std::mutex mutex_;
};

class FixedRecognizer : public LanguageRecognizer {
 public:
  explicit FixedRecognizer(std::optional<std::string> code) : code_(std::move(code)) {}
  std::optional<std::string> dominantLanguage(const std::string& text) override {
    seen = text;
    return code_;
  }
  std::string seen;

 private:
  std::optional<std::string> code_;
};

// Positions 0 and 5 are day headers and the other eight are messages, each numbered by its
// position in the whole list.
NameRequest tenLines() {
  NameRequest request;
  request.chat = "Family";
  request.dates = "9\u201312 Mar 2024";
  request.count = 14;
  for (int i = 0; i < 10; ++i)
    request.lines.push_back(i == 0 || i == 5 ? "# day " + std::to_string(i) : "line " + std::to_string(i));
  return request;
}

TEST(ChatNaming, promptsKeepDayHeadersAndEveryStrideThLine) {
  auto request = tenLines();
  EXPECT_EQ(buildPrompt(request, 4, nullptr),
            "Chat: Family\n"
            "Photos and videos sent: 9\u201312 Mar 2024, 14 of them\n"
            "Messages:\n"
            "# day 0\nline 4\n# day 5\nline 8\n");
  request.place = "Lisbon, PT";
  FixedRecognizer german("de");
  const auto full = buildPrompt(request, 1, &german);
  EXPECT_NE(full.find("Where my own photos of these days were taken: Lisbon, PT\nMessages:\n"),
            std::string::npos);
  EXPECT_NE(full.find("line 9\nWrite the title in German.\n"), std::string::npos);
  // The recognizer reads the messages without their day headers, whatever the stride.
  EXPECT_EQ(german.seen, "line 1\nline 2\nline 3\nline 4\nline 6\nline 7\nline 8\nline 9");

  request.place = "";
  FixedRecognizer unknown(std::nullopt);
  // A code that has no language name leaves the language line out, just as no code at all does.
  FixedRecognizer nonsense("zz");
  EXPECT_EQ(buildPrompt(request, 8, &unknown).find("Where my own"), std::string::npos);
  EXPECT_EQ(buildPrompt(request, 8, &unknown).find("Write the title"), std::string::npos);
  EXPECT_EQ(buildPrompt(request, 8, &nonsense).find("Write the title"), std::string::npos);
  EXPECT_EQ(buildPrompt(NameRequest{}, 1, nullptr),
            "Chat: \nPhotos and videos sent: , 0 of them\nMessages:\n");
}

TEST(ChatNaming, requestsReadTheirDefaults) {
  // A value of the wrong type counts as missing and does not fail the request. One number among
  // the lines empties the whole list, so the valid entry beside it is dropped too.
  const auto request = NameRequest::read(ChannelMap{
      {"chat", 5}, {"count", "7"}, {"lines", ChannelList{"a", 3}}, {"place", "Porto"}, {"dates", "May"}});
  EXPECT_EQ(request.chat, "");
  EXPECT_EQ(request.count, 0);
  EXPECT_TRUE(request.lines.empty());
  EXPECT_EQ(request.place, "Porto");
  EXPECT_EQ(request.dates, "May");
  EXPECT_EQ(kChatNamingInstructions, std::string(kChatNamingInstructions));
  // The length in bytes is pinned, so an edit that lengthens or shortens the instructions has to
  // change this number as well.
  EXPECT_EQ(std::string(kChatNamingInstructions).size(), 785u);
}

TEST(ChatNaming, aPromptThatDoesNotFitShrinksThreeTimesAtMost) {
  ScriptedModel model;
  const auto tooLarge = ScriptedModel::Step{NamingFailure::contextTooLarge, {}};
  model.guided = {tooLarge, tooLarge, tooLarge, tooLarge};
  EXPECT_FALSE(suggestTitle(tenLines(), &model, nullptr).has_value());
  // The second attempt uses stride 2 and the fourth, the last one, stride 8. A fifth would find
  // the script empty but still be recorded, making the count 5.
  ASSERT_EQ(model.prompts.size(), 4u);
  EXPECT_EQ(model.prompts[3], buildPrompt(tenLines(), 8, nullptr));

  ScriptedModel second;
  second.guided = {tooLarge, {std::nullopt, AlbumTitle{"a lake visit", "Lake day", true}}};
  auto answer = suggestTitle(tenLines(), &second, nullptr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->title, "Lake day");
  // The scripted answer had an event text; suggestTitle clears it before returning.
  EXPECT_TRUE(answer->event.empty());
  EXPECT_EQ(second.prompts[1], buildPrompt(tenLines(), 2, nullptr));
}

TEST(ChatNaming, aRefusalFallsBackToAPlainAnswer) {
  struct Case {
    const char* name;
    std::optional<std::string> plain;
    bool permissive;
    std::optional<std::string> title;
  };
  // A plain answer is cut to its first non-empty line and trimmed. A lone dash is the model's way
  // to say it found no title, as the prompt below asks.
  const Case cases[] = {
      {"first non-empty line", "\n\n  Garden party \nmore", true, "Garden party"},
      {"a dash", "-", true, std::nullopt},
      {"blank", "  \n", true, std::nullopt},
      {"the fallback fails", std::nullopt, true, std::nullopt},
      {"no permissive model", "Title", false, std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.permissive = c.permissive;
    model.guided = {{NamingFailure::guardrail, {}}};
    model.plain = {c.plain};
    auto answer = suggestTitle(tenLines(), &model, nullptr);
    EXPECT_EQ(answer ? std::optional(answer->title) : std::nullopt, c.title) << c.name;
    if (answer) EXPECT_TRUE(answer->clear) << c.name;
    // With no permissive model the plain question is not expected, and at(0) on an empty list
    // would throw.
    if (c.permissive)
      EXPECT_EQ(
          model.plainPrompts.at(0),
          buildPrompt(tenLines(), 1, nullptr) +
              "\nAnswer with the title alone on one line, or with a single - when the messages do not make "
              "it plain.")
          << c.name;
  }
  ScriptedModel other;
  other.guided = {{NamingFailure::other, {}}};
  EXPECT_FALSE(suggestTitle(tenLines(), &other, nullptr).has_value());
  ScriptedModel notReady;
  notReady.state = "notReady";
  EXPECT_FALSE(suggestTitle(tenLines(), &notReady, nullptr).has_value());
  // Availability is checked first, so a model that is not ready gets no prompt.
  EXPECT_TRUE(notReady.prompts.empty());
  EXPECT_EQ(failureKind(std::make_exception_ptr(std::runtime_error("x"))), NamingFailure::other);
}

TEST(ChatNamesChannel, withoutAModelAnswersOsAndNull) {
  ChannelRegistry registry;
  ChatNamesChannel channel(registry);
  EXPECT_EQ(testing::callHost(registry, "chat_names", "availability"), ChannelReply::success("os"));
  EXPECT_EQ(testing::callHost(registry, "chat_names", "name", ChannelMap{{"chat", "Family"}}),
            ChannelReply::success());
  EXPECT_EQ(testing::callHost(registry, "chat_names", "summarise"), ChannelReply::notImplemented());
}

TEST(ChatNamesChannel, withAModelAnswersItsStateAndTitleWithoutTheEvent) {
  ChannelRegistry registry;
  auto model = std::make_shared<ScriptedModel>();
  model->guided = {{std::nullopt, AlbumTitle{"a birthday", "Anna's birthday", true}}};
  ChatNamesChannel channel(registry, model);
  EXPECT_EQ(testing::callHost(registry, "chat_names", "availability"), ChannelReply::success("available"));
  EXPECT_EQ(testing::callHost(registry, "chat_names", "name", ChannelMap{{"lines", ChannelList{"hi"}}}),
            ChannelReply::success(ChannelMap{{"title", "Anna's birthday"}, {"clear", true}}));
  // Arguments that are no map answer null at once, without the model.
  EXPECT_EQ(testing::callHost(registry, "chat_names", "name", "Family"), ChannelReply::success());
  EXPECT_EQ(model->prompts.size(), 1u);
  // A state the channel does not know is answered as unknown instead of being passed on.
  model->state = "strange";
  EXPECT_EQ(testing::callHost(registry, "chat_names", "availability"), ChannelReply::success("unknown"));
}

}  // namespace ombrel::chat_names_test
