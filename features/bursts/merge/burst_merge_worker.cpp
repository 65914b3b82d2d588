#include "features/bursts/merge/burst_merge_worker.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"

namespace ombrel::bursts {

namespace {

constexpr int kMergedQuality = 92;

// A 48 MP frame's half scale is 4000 x 3000 for its 4032 x 3024: enlarging that by 0.8 % costs less than
// decoding four times its pixels to shrink them again, and gives up under 1 % of the detail.
constexpr double kMergeDecodeShortBy = 0.01;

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

// The whole file in reads of its own size, not a character at a time; nothing when it cannot be read.
std::optional<Bytes> readFrameFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Bytes bytes;
  // One byte over the size it has, so its end is seen without growing; one that grows is read to its end.
  bytes.resize(std::max<size_t>(size_t(info.st_size), size_t(1) << 16) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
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

std::optional<MergePixels> decodeMergeFrame(const std::filesystem::path& path, std::optional<MergeSize> asked,
                                            std::optional<MergeSize> expectedOriginal) {
  try {
    const std::optional<Bytes> read = readFrameFile(path);
    if (!read) return std::nullopt;
    const Bytes& bytes = *read;
    const auto format = media::sniffImageFormat(bytes);
    const auto stored = media::probeImageDimensions(format, bytes);
    if (!stored || stored->width <= 0 || stored->height <= 0) return std::nullopt;
    const MergeSize original{stored->width, stored->height};
    if (expectedOriginal && original != *expectedOriginal)
      return MergePixels{original, original, std::nullopt};

    int longEdge = 0;
    if (asked) {
      longEdge = int(std::max(asked->width, asked->height));
    } else if (original.width * original.height > kMergeMostPixels) {
      const double scale = std::sqrt(double(kMergeMostPixels) / double(original.width * original.height));
      longEdge = int(std::max<int64_t>(
          1, int64_t(std::floor(double(std::max(original.width, original.height)) * scale))));
    }
    auto decoded = media::decodeForRendering(bytes, longEdge, kMergeDecodeShortBy);
    if (!decoded) return std::nullopt;
    media::RasterImage image = std::move(decoded->rgba);
    if (image.channels != 4) return std::nullopt;
    // The long edge is the one asked for; the short one may round a pixel over the limit.
    if (!asked && int64_t(image.width) * image.height > kMergeMostPixels) {
      const double scale = std::sqrt(double(kMergeMostPixels) / (double(image.width) * image.height));
      image = media::areaResize(image, std::max(1, int(std::floor(image.width * scale))),
                                std::max(1, int(std::floor(image.height * scale))));
    }
    const MergeSize size{image.width, image.height};
    if (asked && size != *asked) return MergePixels{size, original, std::nullopt};
    if (image.pixels.size() != size_t(size.width) * size_t(size.height) * 4) return std::nullopt;
    return MergePixels{size, original, std::move(image.pixels)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
