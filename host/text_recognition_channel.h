#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel/method_channel.h"
#include "core_base/src/bytes.h"

namespace ombrel {

// The text in one encoded picture, read with Tesseract (LSTM with its dictionary, automatic page
// segmentation, English plus the desktop language when its data is installed): the recognised lines,
// trimmed, empty ones dropped, joined with "\n". Nothing when the bytes are no picture, too large a
// picture, or recognition fails. Blocking; one engine per thread.
class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  std::optional<std::string> read(ByteView picture);

 private:
  struct Engine;
  Engine* engine_ = nullptr;
};

// Tesseract's OpenMP starts a team of threads for each reading thread, beyond any count a thread asks for:
// with three reading at once, one thread each is faster. The runtime reads its thread limit once, when
// the program loads it, so the program starts itself again with the limit set when it is not. Call first
// in main; returns only when the limit holds (or the start again failed).
void startWithOneOpenMpThread(char** argv);

// The languages every reader loads: "eng", then the desktop language's three-letter name when Tesseract
// has data for it.
const std::string& readerLanguages();

// com.qorv_apps.ombrel/text_recognition: "read" takes the encoded picture as bytes and answers its text
// (empty when none), or the coded error "unreadable". Anything else gets the not-implemented answer.
// Up to `engines` pictures are read at once, each on its own thread with a warm engine that is freed
// after `idle` without work.
class TextRecognitionChannel {
 public:
  explicit TextRecognitionChannel(ChannelRegistry& registry, int engines = 3,
                                  std::chrono::milliseconds idle = std::chrono::minutes(1));
  ~TextRecognitionChannel();

  // Reader threads alive now (each with its engine), for tests.
  int liveReaders();

 private:
  struct Job {
    Bytes picture;
    ChannelResult result;
  };

  void handle(const MethodCall& call, const ChannelResult& result);
  void serve();

  MethodChannel channel_;
  const int engines_;
  const std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  int readers_ = 0;
  int waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace ombrel
