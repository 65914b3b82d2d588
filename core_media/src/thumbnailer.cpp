#include "core_media/src/thumbnailer.h"

#include "core_media/src/exif_reader.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "core_base/src/large_buffers.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/worker_threads.h"

namespace ombrel::media {

namespace {

namespace fs = std::filesystem;

// Above these the fast path refuses a file rather than hold it (or its decoded pixels) in memory.
constexpr uint64_t kDecodeMaxFileBytes = 1ull << 30;
constexpr uint64_t kDecodeMaxPixels = 100'000'000;

// A buffer that is not zeroed when it grows: a file read fills every byte of it.
struct FileBuffer {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  size_t room = 0;
  size_t capacity() const { return room; }
  ByteView view() const { return ByteView(data.get(), size); }
};

// Reads a whole file into `out` (its memory is reused). False when it is larger than `maxBytes` or cannot be
// read whole.
bool readWholeFile(const fs::path& path, uint64_t maxBytes, FileBuffer& out) {
  // Not blocking: a named pipe in place of a photo must not hold the decoder on its open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > maxBytes) return false;
  if (out.room < size) {
    out.data.reset();
    out.room = roomFor(size);
    out.data.reset(new uint8_t[out.room]);
    adviseHugePages(out.data.get(), out.room);
  }
  out.size = 0;
  while (out.size < size) {
    ssize_t n = ::read(fd, out.data.get() + out.size, size - out.size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.size += static_cast<size_t>(n);
  }
  return true;
}

// Decoding a photo needs large buffers that live only while it decodes and encodes: the file's bytes, its
// pixels before they are fitted and the fitted pixels. While photos decode one after another, a few are kept
// for the next ones, because mapping fresh megabytes for every photo costs a good part of the decoder's own
// work; when the last running decode ends they are all let go.
template <class Buffer>
class KeptBuffers {
 public:
  // For a decode: the largest kept buffer. Counts the decode as running until `give`.
  Buffer take() {
    std::lock_guard lock(mutex_);
    ++running_;
    if (kept_.empty()) return {};
    auto largest = std::max_element(kept_.begin(), kept_.end(), [](const Buffer& a, const Buffer& b) {
      return a.capacity() < b.capacity();
    });
    return remove(largest);
  }
  void give(Buffer buffer) {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) {
      dropAll();
      return;
    }
    keep(std::move(buffer));
  }

  // A hold counts as a running decode, so the kept buffers stay until it ends.
  void hold() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void unhold() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) dropAll();
  }
  size_t keptBytes() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
  }

  // The smallest kept buffer of at least `size` bytes, or an empty one; not counted as a running decode.
  Buffer borrow(size_t size) {
    std::lock_guard lock(mutex_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->capacity() >= size && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
    if (best == kept_.end()) return {};
    return remove(best);
  }
  // Takes back a borrowed buffer while decodes run; dropped otherwise.
  void hand(Buffer buffer) {
    std::lock_guard lock(mutex_);
    if (running_ > 0) keep(std::move(buffer));
  }

 private:
  static constexpr size_t kKeepBytes = size_t{128} << 20;

  void dropAll() {
    kept_.clear();
    keptBytes_ = 0;
  }
  Buffer remove(typename std::vector<Buffer>::iterator it) {
    Buffer out = std::move(*it);
    kept_.erase(it);
    keptBytes_ -= out.capacity();
    return out;
  }
  // A kept buffer keeps its length: every decode and fit writes each byte it uses, so pixels of the size of
  // the last photo's are not zeroed again for the next one.
  void keep(Buffer buffer) {
    if (buffer.capacity() == 0 || keptBytes_ + buffer.capacity() > kKeepBytes) return;
    keptBytes_ += buffer.capacity();
    kept_.push_back(std::move(buffer));
  }

  mutable std::mutex mutex_;
  std::vector<Buffer> kept_;
  size_t keptBytes_ = 0;
  int running_ = 0;
};

// Never destroyed: a decode that ran out of time may still finish on its own thread while the process ends.
KeptBuffers<FileBuffer>& keptFiles() {
  static auto* kept = new KeptBuffers<FileBuffer>();
  return *kept;
}
KeptBuffers<Bytes>& keptPixels() {
  static auto* kept = new KeptBuffers<Bytes>();
  return *kept;
}

// A kept buffer, handed back when it goes out of scope.
template <class Buffer>
struct Scratch {
  explicit Scratch(KeptBuffers<Buffer>& from) : from(from), buffer(from.take()) {}
  ~Scratch() { from.give(std::move(buffer)); }
  KeptBuffers<Buffer>& from;
  Buffer buffer;
};

// HEIF carries its rotation in its own boxes, which the decoder applies; its EXIF orientation is informative.
int effectiveOrientation(ImageFormat format, int orientation) {
  if (format == ImageFormat::heif || orientation < 1 || orientation > 8) return 1;
  return orientation;
}

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path systemTempRoot() {
  return fs::temp_directory_path();
}

}  // namespace

DecodeBufferHold::DecodeBufferHold() {
  keptFiles().hold();
  keptPixels().hold();
}

DecodeBufferHold::~DecodeBufferHold() {
  keptFiles().unhold();
  keptPixels().unhold();
}

size_t keptDecodeBufferBytes() {
  return keptFiles().keptBytes() + keptPixels().keptBytes();
}

ImageDimensions fitLongEdge(int width, int height, int edge) {
  if (width <= 0 || height <= 0) return {1, 1};
  int longer = std::max(width, height);
  if (longer <= edge) return {width, height};
  double scale = static_cast<double>(edge) / longer;
  int w = std::max(1, static_cast<int>(std::round(width * scale)));
  int h = std::max(1, static_cast<int>(std::round(height * scale)));
  if (width < height) return {std::min(w, edge), edge};
  return {edge, std::min(h, edge)};
}

void flattenOnWhite(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
    rgba[i + 3] = 255;
  }
}

namespace {

// Encodes both sizes from `image`, which keeps its pixel memory for the caller to reuse.
ThumbnailSet encodeBothSizes(RasterImage& image) {
  if (image.channels == 4) image = dropAlpha(std::move(image));
  Bytes large = encodeJpeg(image, kLargeQuality);
  ImageDimensions fitted = fitLongEdge(image.width, image.height, kSmallEdge);
  Bytes small = (fitted.width == image.width && fitted.height == image.height)
                    ? encodeJpeg(image, kSmallQuality)
                    : encodeJpeg(areaResize(image, fitted.width, fitted.height), kSmallQuality);
  return ThumbnailSet(std::move(small), std::move(large), image.width, image.height);
}

}  // namespace

ThumbnailSet encodeThumbnailSet(RasterImage image) {
  return encodeBothSizes(image);
}

std::optional<ThumbnailSet> fallbackThumbnailsFromBytes(ByteView bytes, int largeEdge, int orientation) {
  try {
    ImageFormat format = sniffImageFormat(bytes);
    if (format == ImageFormat::unknown) return std::nullopt;
    auto size = probeImageDimensions(format, bytes);
    if (!size || size->width <= 0 || size->height <= 0 ||
        static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) > kFallbackMaxPixels)
      return std::nullopt;
    auto image = decodeImage(format, bytes, DecodeRequest{0, 0, kFallbackMaxPixels});
    if (!image || !image->isValid()) return std::nullopt;
    if (image->channels == 4) flattenOnWhite(image->pixels);
    RasterImage upright = orientUpright(std::move(*image), effectiveOrientation(format, orientation));
    ImageDimensions target = fitLongEdge(upright.width, upright.height, largeEdge);
    if (target.width != upright.width || target.height != upright.height)
      upright = areaResize(upright, target.width, target.height);
    return encodeThumbnailSet(std::move(upright));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ThumbnailSet> fallbackThumbnails(const fs::path& path, int largeEdge, int orientation) {
  Scratch<FileBuffer> file(keptFiles());
  if (!readWholeFile(path, kFallbackMaxFileBytes, file.buffer)) return std::nullopt;
  return fallbackThumbnailsFromBytes(file.buffer.view(), largeEdge, orientation);
}

std::optional<RasterImage> decodeToFit(const fs::path& path, int largeEdge, int orientation) {
  try {
    Scratch<FileBuffer> file(keptFiles());
    if (!readWholeFile(path, kDecodeMaxFileBytes, file.buffer)) return std::nullopt;
    ByteView bytes = file.buffer.view();
    ImageFormat format = sniffImageFormat(bytes);
    if (format == ImageFormat::unknown) return std::nullopt;
    auto stored = probeImageDimensions(format, bytes);
    if (!stored) return std::nullopt;
    orientation = effectiveOrientation(format, orientation);
    const bool swap = orientationSwapsAxes(orientation);
    ImageDimensions upright = swap ? ImageDimensions{stored->height, stored->width} : *stored;
    ImageDimensions fitted = fitLongEdge(upright.width, upright.height, largeEdge);
    ImageDimensions target = swap ? ImageDimensions{fitted.height, fitted.width} : fitted;
    Scratch<Bytes> pixels(keptPixels());
    auto image = decodeImage(format, bytes,
                             DecodeRequest{target.width, target.height, kDecodeMaxPixels, &pixels.buffer});
    if (!image || !image->isValid()) return std::nullopt;
    // Decoders answer at least the target size; a frame smaller than its header said is fitted as it is.
    ImageDimensions want = target;
    if (image->width < target.width || image->height < target.height)
      want = fitLongEdge(image->width, image->height, std::max(target.width, target.height));
    if (want.width != image->width || want.height != image->height) {
      const size_t fittedBytes = static_cast<size_t>(want.width) * static_cast<size_t>(want.height) *
                                 static_cast<size_t>(image->channels);
      RasterImage resized = areaResize(*image, want.width, want.height, keptPixels().borrow(fittedBytes));
      pixels.buffer = std::move(image->pixels);
      image = std::move(resized);
    }
    return orientUpright(std::move(*image), orientation);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Thumbnailer::Thumbnailer() : Thumbnailer(Options{}) {}

Thumbnailer::Thumbnailer(Options options)
    : videoFrames_(std::move(options.videoFrames)),
      orientationOf_(std::move(options.orientationOf)),
      decoder_(std::move(options.decoder)),
      clock_(options.clock ? options.clock : &SystemClock::instance()),
      tempRoot_(std::move(options.tempRoot)) {
  if (!videoFrames_) videoFrames_ = std::make_shared<FfmpegVideoFrames>();
  if (!orientationOf_) orientationOf_ = [](const std::string& path) { return readExifOrientation(path); };
  if (!decoder_) {
    decoder_ = [lookup = orientationOf_](const std::string& path, int largeEdge) {
      return decodeToFit(path, largeEdge, lookup(path));
    };
  }
}

std::optional<ThumbnailSet> Thumbnailer::imageThumbnails(const std::string& path, int largeEdge) const {
  bool timedOut = false;
  std::optional<RasterImage> pixels;
  try {
    auto decoded = runWithTimeout<std::optional<RasterImage>>(
        "thumb-decode", *clock_, kDecodeTimeout,
        [decoder = decoder_, path, largeEdge](const CancelToken&) { return decoder(path, largeEdge); });
    if (!decoded)
      timedOut = true;
    else
      pixels = std::move(*decoded);
  } catch (const std::exception&) {
    pixels.reset();
  }
  if (pixels && pixels->isValid()) {
    return runInWorker("thumb-encode", [&pixels] {
      RasterImage image = std::move(*pixels);
      if (image.channels == 4) flattenOnWhite(image.pixels);
      ThumbnailSet set = encodeBothSizes(image);
      keptPixels().hand(std::move(image.pixels));
      return set;
    });
  }
  int orientation = 1;
  try {
    orientation = orientationOf_(path);
  } catch (const std::exception&) {
    // Unreadable metadata leaves the pixels as stored.
  }
  auto fallback =
      runInWorker("thumb-fallback", [&] { return fallbackThumbnails(path, largeEdge, orientation); });
  if (fallback || !timedOut) return fallback;
  throw ThumbnailTimeout();
}

std::optional<ThumbnailSet> Thumbnailer::videoThumbnails(const std::string& path, int largeEdge) const {
  fs::path root = tempRoot_.empty() ? systemTempRoot() : tempRoot_;
  std::string pattern = (root / (std::string(kFrameFolderPrefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    throw fs::filesystem_error("cannot create a frame folder", root,
                               std::error_code(errno, std::generic_category()));
  const fs::path folder = pattern;
  struct FolderRemover {
    fs::path folder;
    ~FolderRemover() { removeQuietly(folder); }
  } remover{folder};
  const fs::path frame = folder / kFrameFileName;

  const std::optional<int64_t> frameTimes[] = {std::nullopt, 100, 1000};
  for (const auto& timeMs : frameTimes) {
    try {
      std::error_code ec;
      fs::remove(frame, ec);
      auto saved = runWithTimeout<bool>("thumb-frame", *clock_, kFrameTimeout,
                                        [source = videoFrames_, path, timeMs, frame = frame.string(),
                                         largeEdge](const CancelToken& cancel) {
                                          return source->saveFrame(path, timeMs, frame, largeEdge,
                                                                   kLargeQuality, cancel);
                                        });
      if (saved.value_or(false) && fs::exists(frame, ec)) return imageThumbnails(frame.string(), largeEdge);
    } catch (const std::exception&) {
      // This frame time failed; the next may work.
    }
  }
  return std::nullopt;
}

ThumbnailSet Thumbnailer::placeholder(int width, int height) {
  ImageDimensions size = (width < 1 || height < 1) ? ImageDimensions{kDefaultLargeEdge, kDefaultLargeEdge}
                                                   : fitLongEdge(width, height, kDefaultLargeEdge);
  return runInWorker("thumb-placeholder", [size] {
    RasterImage grey = RasterImage::blank(size.width, size.height, 3);
    std::fill(grey.pixels.begin(), grey.pixels.end(), uint8_t{96});
    return encodeThumbnailSet(std::move(grey));
  });
}

void Thumbnailer::sweepLeftoverFrames(std::chrono::seconds olderThan, const Clock& clock,
                                      const fs::path& tempRoot) {
  const int64_t cutoffMs =
      clock.nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(olderThan).count();
  try {
    fs::path root = tempRoot.empty() ? systemTempRoot() : tempRoot;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      const fs::path& path = entry.path();
      if (!path.filename().string().starts_with(kFrameFolderPrefix)) continue;
      struct stat info {};
      if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      int64_t modifiedMs =
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
      if (modifiedMs < cutoffMs) fs::remove_all(path);
    }
  } catch (const fs::filesystem_error&) {
    // The sweep runs again later; a folder it could not reach now is no harm.
  }
}

}  // namespace ombrel::media
