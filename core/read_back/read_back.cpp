/*
 * Runs a two-thread pipeline over one shared Pipe: the caller reads encrypted pieces and queues
 * them, while the worker decrypts and hashes them and returns the emptied buffers. One mutex
 * guards the shared state and one condition variable serves both directions. An empty optional in
 * the queue marks the end of input, aborted stops the worker, and workerDone stops the caller. The
 * worker is joined before the call returns or throws.
 */
#include "core/read_back/read_back.h"

#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/stream_crypto.h"

namespace ombrel {
namespace {

// A buffer filled by the caller, waiting for the worker.
struct Filled {
  Bytes buffer;
  // The bytes that count; a reused buffer can hold older data behind them.
  size_t size = 0;
};

// What the caller and the worker share.
struct Pipe {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::optional<Filled>> chunks;  // none: end of input
  std::vector<Bytes> spare;                  // buffers the worker is done with
  size_t made = 0;                           // buffers made so far, spare or not
  int64_t plainTotal = 0;
  bool aborted = false;
  bool workerDone = false;
  std::exception_ptr workerError;
};

// 4194304 / 262144 = 16 buffers at most.
constexpr size_t kPieces = static_cast<size_t>(kReadBackWindow) / kReadBackPiece;

std::string hex(const uint8_t* bytes, size_t length) {
  std::string text(length * 2, '0');
  // 32 bytes give 64 digits plus a terminator, which falls on the string's own closing null; hence
  // the size + 1.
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
    // The caller reads this total while the worker is running.
    std::lock_guard lock(pipe.mutex);
    pipe.plainTotal += static_cast<int64_t>(plain.size());
  };
  while (true) {
    std::optional<Filled> chunk;
    {
      std::unique_lock lock(pipe.mutex);
      pipe.changed.wait(lock, [&] { return pipe.aborted || !pipe.chunks.empty(); });
      // Tested before the queue, so an abort discards chunks that are still waiting.
      if (pipe.aborted) throw std::runtime_error("read back aborted");
      chunk = std::move(pipe.chunks.front());
      pipe.chunks.pop_front();
    }
    if (!chunk) break;
    // Runs without the lock, so the caller can queue more pieces meanwhile.
    decryptor.write(ByteView(chunk->buffer).first(chunk->size), emitPlain);
    {
      std::lock_guard lock(pipe.mutex);
      pipe.spare.push_back(std::move(chunk->buffer));
    }
    pipe.changed.notify_all();
  }
  // May still emit plain bytes, so the hash is closed only afterwards.
  decryptor.finish(emitPlain);
  uint8_t digest[32];
  crypto_generichash_final(&hash, digest, sizeof digest);
  std::lock_guard lock(pipe.mutex);
  return ReadBackDigest{hex(digest, sizeof digest), pipe.plainTotal};
}

}  // namespace

ReadBackDigest readBack(const EncryptedReader& read, const crypto::GuardedKey& fileKey, int fileEncVersion,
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
      // An exception leaving a thread function would end the process, so it is carried over to the
      // caller.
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
    // Called outside the lock on the caller's thread, so a slow callback does not hold up the
    // worker's use of the pipe.
    if (onPlainBytes && total != reported) onPlainBytes(total);
    reported = total;
  };
  try {
    while (true) {
      // Also runs before the read that finds the end: three pieces mean four calls.
      if (beforeChunk) beforeChunk();
      Bytes buffer;
      {
        // Waits while the whole window is with the worker.
        std::unique_lock lock(pipe.mutex);
        pipe.changed.wait(lock,
                          [&] { return !pipe.spare.empty() || pipe.made < kPieces || pipe.workerDone; });
        // No end marker has been sent yet, so a finished worker can only be a failed one.
        if (pipe.workerDone) break;  // the worker failed: stop reading
        if (!pipe.spare.empty()) {
          buffer = std::move(pipe.spare.back());
          pipe.spare.pop_back();
        } else {
          // Only counted here; the allocation follows outside the lock.
          pipe.made += 1;
        }
      }
      // Only a new buffer is empty; returned ones keep their full size.
      if (buffer.empty()) buffer.resize(kReadBackPiece);
      const size_t size = read(std::span<uint8_t>(buffer.data(), buffer.size()));
      if (size == 0) break;
      {
        std::lock_guard lock(pipe.mutex);
        pipe.chunks.push_back(Filled{std::move(buffer), size});  // moved, not copied
      }
      pipe.changed.notify_all();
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
    // Must come before the rethrow: the worker uses pipe and result, and destroying a joinable
    // thread ends the process.
    worker.join();
    throw;
  }
  worker.join();
  // The join makes the worker's writes visible, so no lock is needed.
  if (pipe.workerError) std::rethrow_exception(pipe.workerError);
  // Reports what was decrypted after the last piece was queued.
  report();
  return result;
}

}  // namespace ombrel
