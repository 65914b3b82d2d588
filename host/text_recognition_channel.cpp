/*
 * Reads the text in pictures with Tesseract on background threads and answers over a channel.
 * Calls reach handle, which queues a job and either wakes a waiting reader or starts another
 * thread up to the limit. Each thread runs serve with a TextReader of its own, so no engine is
 * shared, and leaves after an idle time. The queue, counters and thread lists are guarded by
 * mutex_, which is released while a picture is read. startWithOneOpenMpThread stands apart and
 * belongs at the very start of the process.
 */
#include "host/text_recognition_channel.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core_media/src/image_decoder.h"

namespace ombrel {

namespace {

// Thumbnails are far smaller; a picture beyond this is refused before its pixels are allocated.
constexpr uint64_t kMostReadPixels = 40'000'000;
// Tesseract assumes 70 dpi for pictures without a resolution and says so on every read.
constexpr int kAssumedDpi = 150;

// Null counts as empty text. Blanks go from both ends and stay inside: " Open daily\n" becomes
// "Open daily".
std::string trimmed(const char* text) {
  std::string line = text ? text : "";
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!line.empty() && blank(static_cast<unsigned char>(line.back())))
    line.pop_back();
  size_t start = 0;
  while (start < line.size() && blank(static_cast<unsigned char>(line[start])))
    ++start;
  return line.substr(start);
}

// Quiet engines: Tesseract reports to stderr unless told otherwise.
bool initEngine(tesseract::TessBaseAPI& api, const std::string& languages) {
  std::vector<std::string> names{"debug_file"};
  std::vector<std::string> values{"/dev/null"};
  return api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) ==
         0;
}

// Gives a three-letter code such as "deu" for German, the form in which Tesseract names its
// languages. The second standard is tried when the first has no code.
std::string desktopLanguageCode() {
  QString code = QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part2T);
  if (code.isEmpty()) code = QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part3);
  return code.toStdString();
}

}  // namespace

// OpenMP reads its limit when it is loaded, so setting the variable now would be too late for this
// process. The program therefore replaces itself with a fresh run, which finds "1" and returns at
// once. execv comes back only on failure, and the program then goes on without the limit. Work
// done before this call is lost.
void startWithOneOpenMpThread(char** argv) {
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit && std::string_view(limit) == "1") return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  execv("/proc/self/exe", argv);
}

const std::string& readerLanguages() {
  // Worked out once; other threads that ask meanwhile wait for the result. A German desktop gives
  // "eng+deu" if "deu" is installed, otherwise "eng".
  static const std::string languages = [] {
    std::string chosen = "eng";
    const std::string desktop = desktopLanguageCode();
    if (desktop.empty() || desktop == "eng") return chosen;
    tesseract::TessBaseAPI probe;
    // The engine has to be initialised before it can list the installed languages.
    if (!initEngine(probe, chosen)) return chosen;
    std::vector<std::string> installed;
    probe.GetAvailableLanguagesAsVector(&installed);
    if (std::find(installed.begin(), installed.end(), desktop) != installed.end()) chosen += "+" + desktop;
    probe.End();
    return chosen;
  }();
  return languages;
}

struct TextReader::Engine {
  tesseract::TessBaseAPI api;
  bool ready = false;
};

// A failed start is not reported here: ready stays false and each read then returns nullopt.
TextReader::TextReader() : engine_(new Engine) {
  engine_->ready = initEngine(engine_->api, readerLanguages());
  if (engine_->ready) engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
}

TextReader::~TextReader() {
  engine_->api.End();
  delete engine_;
}

// Returns nullopt when the picture cannot be read and an empty string when it holds no text.
// Format and size are taken from the header first, so an oversized picture is turned away before
// decoding.
std::optional<std::string> TextReader::read(ByteView picture) {
  if (!engine_->ready) return std::nullopt;
  auto format = media::sniffImageFormat(picture);
  if (format == media::ImageFormat::unknown) return std::nullopt;
  auto size = media::probeImageDimensions(format, picture);
  // The sides are widened before they are multiplied: 60000 x 60000 is 3.6 billion and would
  // overflow an int. 8000 x 5000 is exactly the limit and still passes.
  if (!size || size->width <= 0 || size->height <= 0 ||
      static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) > kMostReadPixels)
    return std::nullopt;
  auto image = media::decodeImage(format, picture, media::DecodeRequest{.maxPixels = kMostReadPixels});
  if (!image || !image->isValid()) return std::nullopt;

  auto& api = engine_->api;
  // The last argument is the bytes per row, with no padding: 100 pixels of 3 channels make 300.
  api.SetImage(image->pixels.data(), image->width, image->height, image->channels,
               image->width * image->channels);
  api.SetSourceResolution(kAssumedDpi);
  std::optional<std::string> text;
  if (api.Recognize(nullptr) == 0) {
    text.emplace();
    // The iterator points into the engine's results, so it ends with this block, before Clear
    // drops them.
    std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
    if (lines) {
      do {
        std::unique_ptr<char[]> raw(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
        std::string line = trimmed(raw.get());
        // In a do-while loop, continue goes on to the condition, so Next still moves to the
        // following line.
        if (line.empty()) continue;
        if (!text->empty()) text->push_back('\n');
        *text += line;
      } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
  }
  // The engine keeps its models warm but lets go of this picture.
  api.Clear();
  return text;
}

TextRecognitionChannel::TextRecognitionChannel(ChannelRegistry& registry, int engines,
                                               std::chrono::milliseconds idle)
    : channel_(registry, channelName("text_recognition"), ChannelSide::Host),
      engines_(std::max(1, engines)),
      idle_(idle) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

// The handler goes first so that no new job arrives. The threads are moved out under the lock but
// joined without it, because serve needs the mutex to finish.
TextRecognitionChannel::~TextRecognitionChannel() {
  channel_.setCallHandler({});
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  work_.notify_all();
  // Readers finish what was asked before they leave.
  for (auto& thread : threads)
    thread.join();
}

int TextRecognitionChannel::liveReaders() {
  std::lock_guard lock(mutex_);
  // Counts idle readers as well as busy ones.
  return readers_;
}

void TextRecognitionChannel::handle(const MethodCall& call, const ChannelResult& result) {
  const Bytes* picture = call.arguments.bytes();
  if (call.method != "read" || !picture) return result.notImplemented();
  std::lock_guard lock(mutex_);
  // The picture is copied into the job, since it is read on another thread after this call has
  // returned.
  jobs_.push_back(Job{*picture, result});
  if (waiting_ == 0 && readers_ < engines_) {
    // Threads that left after their idle minute are joined before a new one starts.
    for (auto it = threads_.begin(); it != threads_.end();) {
      // Joining under the lock cannot block on it: a thread lists its id as its last act under the
      // mutex and does not take it again.
      auto done = std::find(finished_.begin(), finished_.end(), it->get_id());
      if (done == finished_.end()) {
        ++it;
        continue;
      }
      finished_.erase(done);
      it->join();
      it = threads_.erase(it);
    }
    // Counted here and not in the new thread, so the next request already sees it and the limit
    // holds.
    ++readers_;
    threads_.emplace_back([this] { serve(); });
  } else {
    work_.notify_one();
  }
}

void TextRecognitionChannel::serve() {
  // Filled with the first job and outside the lock, as loading the models takes time.
  std::optional<TextReader> reader;
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty()) {
      // Looked at only when the queue is empty, so queued jobs are still answered during shutdown.
      if (stopping_) break;
      ++waiting_;
      // False means the idle time passed with no job and no stop, and the thread leaves.
      bool woken = work_.wait_for(lock, idle_, [this] { return stopping_ || !jobs_.empty(); });
      --waiting_;
      if (!woken) break;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    if (!reader) reader.emplace();
    auto text = reader->read(job.picture);
    // Answers reach the app on the registry's (main) thread whatever thread gives them.
    if (text)
      job.result.success(std::move(*text));
    else
      job.result.error("unreadable");
    lock.lock();
  }
  // Both changes happen under one lock, so handle sees the reader gone and its thread ready to
  // join together.
  --readers_;
  finished_.push_back(std::this_thread::get_id());
  lock.unlock();
  // The engine is freed after the lock is released, so its cleanup holds up nobody else.
  reader.reset();
}

}  // namespace ombrel
