#include "core/read_back/read_back.h"

#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/stream_crypto.h"

namespace ombrel {
namespace {

// What the caller and the worker share.
struct Pipe {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::optional<Bytes>> chunks;  // none: end of input
  int64_t inFlight = 0;
  int64_t plainTotal = 0;
  bool aborted = false;
  bool workerDone = false;
  std::exception_ptr workerError;
};

std::string hex(const uint8_t* bytes, size_t length) {
  std::string text(length * 2, '0');
  sodium_bin2hex(text.data(), text.size() + 1, bytes, length);
  return text;
}

// Decrypts and hashes what the pipe brings until its end; acknowledges each chunk once taken.
template <class Decryptor>
ReadBackDigest work(Pipe& pipe, Decryptor& decryptor) {
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, 32);
  auto emitPlain = [&](ByteView plain) {
    crypto_generichash_update(&hash, plain.data(), plain.size());
    std::lock_guard lock(pipe.mutex);
    pipe.plainTotal += static_cast<int64_t>(plain.size());
  };
  while (true) {
    std::optional<Bytes> chunk;
    {
      std::unique_lock lock(pipe.mutex);
      pipe.changed.wait(lock, [&] { return pipe.aborted || !pipe.chunks.empty(); });
      if (pipe.aborted) throw std::runtime_error("read back aborted");
      chunk = std::move(pipe.chunks.front());
      pipe.chunks.pop_front();
    }
    if (!chunk) break;
    decryptor.write(*chunk, emitPlain);
    {
      std::lock_guard lock(pipe.mutex);
      pipe.inFlight -= static_cast<int64_t>(chunk->size());
    }
    pipe.changed.notify_all();
  }
  decryptor.finish(emitPlain);
  uint8_t digest[32];
  crypto_generichash_final(&hash, digest, sizeof digest);
  std::lock_guard lock(pipe.mutex);
  return ReadBackDigest{hex(digest, sizeof digest), pipe.plainTotal};
}

}  // namespace

ReadBackDigest readBack(const EncryptedChunks& chunks, const crypto::GuardedKey& fileKey, int fileEncVersion,
                        const std::function<void()>& beforeChunk,
                        const std::function<void(int64_t)>& onPlainBytes) {
  Pipe pipe;
  ReadBackDigest result;
  std::thread worker([&] {
    try {
      if (fileEncVersion == 2) {
        crypto::ChunkedDecryptor decryptor(fileKey);
        result = work(pipe, decryptor);
      } else {
        crypto::StreamDecryptor decryptor(fileKey);
        result = work(pipe, decryptor);
      }
    } catch (...) {
      std::lock_guard lock(pipe.mutex);
      pipe.workerError = std::current_exception();
    }
    {
      std::lock_guard lock(pipe.mutex);
      pipe.workerDone = true;
    }
    pipe.changed.notify_all();
  });
  int64_t reported = 0;
  auto report = [&] {
    int64_t total;
    {
      std::lock_guard lock(pipe.mutex);
      total = pipe.plainTotal;
    }
    if (onPlainBytes && total != reported) onPlainBytes(total);
    reported = total;
  };
  try {
    while (true) {
      if (beforeChunk) beforeChunk();
      {
        std::lock_guard lock(pipe.mutex);
        if (pipe.workerDone) break;  // the worker failed: stop reading
      }
      auto chunk = chunks();
      if (!chunk) break;
      int64_t size = static_cast<int64_t>(chunk->size());
      {
        std::unique_lock lock(pipe.mutex);
        pipe.chunks.push_back(std::move(chunk));  // moved, not copied
        pipe.inFlight += size;
        pipe.changed.notify_all();
        // The window is checked after sending, so one big chunk goes whole.
        pipe.changed.wait(lock, [&] { return pipe.inFlight < kReadBackWindow || pipe.workerDone; });
      }
      report();
    }
    {
      std::lock_guard lock(pipe.mutex);
      pipe.chunks.push_back(std::nullopt);
    }
    pipe.changed.notify_all();
  } catch (...) {
    {
      std::lock_guard lock(pipe.mutex);
      pipe.aborted = true;
    }
    pipe.changed.notify_all();
    worker.join();
    throw;
  }
  worker.join();
  if (pipe.workerError) std::rethrow_exception(pipe.workerError);
  report();
  return result;
}

}  // namespace ombrel
