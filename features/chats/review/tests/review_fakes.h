/*
 * These fakes answer at once from tables that a test fills in beforehand, and count or record the
 * calls they get. Pictures are told apart by their width alone, so a test steers the result for a
 * photo through the size it gives it. The embedder and the namer can also hold a chosen call at a
 * gate, which lets a test act while the work is under way.
 */
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "features/chats/review/chat_looker.h"
#include "features/chats/review/chat_namer.h"
#include "features/chats/review/once_value.h"

// Scripted stand-ins for the models and the host that the review talks to.
namespace ombrel::chats::review_fakes {

// Text vectors: [1, 0] for the screenshot prompts, [0, 1] for the ordinary photo prompts, [0, 0] else.
// An image vector is given per picture width.
class FakeEmbedder : public ClipEmbedder {
 public:
  std::map<int, std::vector<float>> imageByWidth;
  bool failText = false;
  int closed = 0;
  int images = 0;
  // Calls (counted from 1) that wait until their gate opens.
  std::map<int, std::shared_ptr<OnceValue<int>>> gates;

  QCoro::Task<std::vector<float>> embedImage(std::vector<uint8_t>, int width, int) override {
    const int call = ++images;
    // The number is taken before the wait, so calls that arrive meanwhile get later numbers and
    // pass unless they have a gate of their own.
    if (auto gate = gates.find(call); gate != gates.end())
      co_await gate->second->waitFor(std::chrono::hours(1));
    auto it = imageByWidth.find(width);
    // An unlisted width counts as an ordinary photo.
    co_return it == imageByWidth.end() ? std::vector<float>{0, 1} : it->second;
  }
  QCoro::Task<std::vector<float>> embedText(std::string text) override {
    if (failText) throw ClipModelMissing(ClipPart::text);
    if (text.rfind("a screenshot", 0) == 0) co_return std::vector<float>{1, 0};
    for (const auto& prompt : chatSortPrompts(ChatPhotoSort::photo))
      if (prompt == text) co_return std::vector<float>{0, 1};
    co_return std::vector<float>{0, 0};
  }
  QCoro::Task<void> close() override {
    ++closed;
    co_return;
  }
};

// Faces per picture width; labels per face count.
class FakeFaces : public ChatFaces {
 public:
  std::map<int, std::vector<people::FaceResult>> facesByWidth;
  std::vector<std::optional<int64_t>> labels;
  int closed = 0;
  int inferred = 0;

  QCoro::Task<std::vector<people::FaceResult>> infer(Bytes, int width, int) override {
    ++inferred;
    // A call after close() fails as a stopped worker would, and is still counted in inferred.
    if (closed) throw std::runtime_error("face worker stopped");
    co_return facesByWidth[width];
  }
  QCoro::Task<std::vector<std::optional<int64_t>>> cluster(std::vector<std::vector<float>> vectors,
                                                           std::vector<double>) override {
    // Labels go to the faces in order: with labels {1} and three vectors the result is 1, none,
    // none. Surplus labels are cut off.
    std::vector<std::optional<int64_t>> out(labels.begin(), labels.end());
    out.resize(vectors.size());
    co_return out;
  }
  void close() override { ++closed; }
};

class FakeNamer : public ChatNamer {
 public:
  ChatNamesState state = ChatNamesState::os;
  std::vector<std::string> asked;
  std::function<std::optional<std::string>(const std::string& dates)> answer;

  QCoro::Task<ChatNamesState> availability() override { co_return state; }
  std::map<int, std::shared_ptr<OnceValue<int>>> gates;

  QCoro::Task<std::optional<std::string>> nameEvent(ChatThread, ChatGroup, std::string dates,
                                                    std::optional<std::string>) override {
    // Recorded before the gate, so a test can see that a name was asked for while the answer is
    // still held back.
    asked.push_back(dates);
    const int call = static_cast<int>(asked.size());
    if (auto gate = gates.find(call); gate != gates.end())
      co_await gate->second->waitFor(std::chrono::hours(1));
    // Without an answer function no event gets a name.
    co_return answer ? answer(dates) : std::nullopt;
  }
};

}  // namespace ombrel::chats::review_fakes
