#include "features/bursts/merge/burst_merge_worker.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "core_media/src/edit/edit_rendering.h"

namespace ombrel::bursts {

namespace {

constexpr int kMergedQuality = 92;

[[noreturn]] void fileFailure(int error) {
  throw MergeFailed("file", error == ENOSPC);
}

// The unqualified name of an error's type, as the result's reason.
std::string typeNameOf(const std::exception& error) {
  const char* raw = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : raw;
  if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

}  // namespace

void writeFlushed(const std::string& path, ByteView bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fileFailure(errno);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fileFailure(error);
    }
    written += size_t(n);
  }
  // A device without a cache to flush (EINVAL) has nothing waiting.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int error = errno;
    ::close(fd);
    fileFailure(error);
  }
  if (::close(fd) != 0 && errno != EINTR) fileFailure(errno);
}

MergeDone mergeMain(media::MergeTask task, const media::MergeProgress& onProgress, const CancelToken& stop) {
  try {
    media::BurstMergeResult merged = media::mergeBurst(task, onProgress, stop);
    // The frames are no longer needed: let them go before the encoder takes its own buffers.
    std::vector<Bytes>().swap(task.frames);
    stop.throwIfCancelled();

    MergeDone done;
    done.width = merged.width;
    done.height = merged.height;
    done.used = merged.framesUsed;
    done.fused = merged.fused;
    if (done.used >= 2) done.tonePreview = media::mergePreview(merged);
    stop.throwIfCancelled();

    media::RasterImage image{merged.width, merged.height, 4, std::move(merged.rgba)};
    const Bytes jpeg = media::renderEditedJpeg(image, task.exif, kMergedQuality);
    image.pixels = {};
    stop.throwIfCancelled();
    writeFlushed(task.outputPath, jpeg);
    done.bytes = int64_t(jpeg.size());
    return done;
  } catch (const Cancelled&) {
    throw;
  } catch (const MergeFailed&) {
    throw;
  } catch (const std::filesystem::filesystem_error& error) {
    throw MergeFailed("file", error.code() == std::errc::no_space_on_device);
  } catch (const std::exception& error) {
    throw MergeFailed(typeNameOf(error), false);
  } catch (...) {
    throw MergeFailed("uncaught", false);
  }
}

}  // namespace ombrel::bursts
