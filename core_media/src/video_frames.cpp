/*
 * Takes still pictures out of a video with FFmpeg and encodes them as upright JPEGs, either one
 * written to disk or an evenly spaced strip held in memory. Both entry points open one decoder,
 * ask it for a frame by time, shrink that frame to RGB and turn it upright last, so the turning
 * handles few pixels. The decoder must open successfully before it is asked for anything, because
 * its stream and codec are set there. A further decode replaces the kept frame that the size and
 * aspect queries read.
 */
#include "core_media/src/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

#include "core_media/src/image_ops.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/thumbnailer.h"

namespace ombrel::media {

namespace {

// Reading stops after this many packets without the wanted frame (a broken or endless stream).
constexpr int kMaxPackets = 20'000;

// These owners release their pointer through FFmpeg calls that accept null, so an open that stops
// halfway still cleans up what it got.
struct FormatContext {
  AVFormatContext* context = nullptr;
  ~FormatContext() { avformat_close_input(&context); }
};
struct CodecContext {
  AVCodecContext* context = nullptr;
  ~CodecContext() { avcodec_free_context(&context); }
};
struct OwnedPacket {
  AVPacket* packet = av_packet_alloc();
  ~OwnedPacket() { av_packet_free(&packet); }
};
struct OwnedFrame {
  AVFrame* frame = av_frame_alloc();
  ~OwnedFrame() { av_frame_free(&frame); }
};

// The EXIF-style orientation that shows a stream upright, from its display matrix.
int streamOrientation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 1;
  // FFmpeg gives the angle counterclockwise, so the sign is flipped to get clockwise turns. A
  // matrix without a usable angle gives NaN, which counts as upright.
  double rotation = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(rotation)) return 1;
  // The remainder keeps the sign: a clockwise angle of -90 gives -1, is lifted to 3 and picks
  // orientation 8.
  int quarter = static_cast<int>(std::lround(rotation / 90.0)) % 4;
  if (quarter < 0) quarter += 4;
  static const int orientations[] = {1, 6, 3, 8};
  return orientations[quarter];
}

// Converts colour and scales in one pass. The target is in the frame's stored orientation, since
// turning comes later.
std::optional<RasterImage> toRgb(const AVFrame* frame, ImageDimensions target) {
  if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return std::nullopt;
  std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), target.width,
                     target.height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr),
      &sws_freeContext);
  if (!scaler) return std::nullopt;
  RasterImage image = RasterImage::blank(target.width, target.height, 3);
  uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {target.width * 3, 0, 0, 0};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
      target.height)
    return std::nullopt;
  return image;
}

// The frame's width as shown, after its sample aspect.
int displayWidth(const AVFrame* frame, AVRational sampleAspect) {
  // An unknown aspect such as 0/1 counts as square. A 720 wide frame with aspect 16:15 shows 768
  // wide.
  if (sampleAspect.num > 0 && sampleAspect.den > 0 && sampleAspect.num != sampleAspect.den)
    return std::max(1, static_cast<int>(std::lround(frame->width * av_q2d(sampleAspect))));
  return frame->width;
}

// FFmpeg reports every damaged file on stderr; a failed frame is reported to the caller instead.
void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// One video stream opened for decoding, read at one time after another.
class StreamDecoder {
 public:
  bool open(const std::string& videoPath) {
    quietLibraries();
    if (avformat_open_input(&format_.context, videoPath.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format_.context, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_.context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || !codec) return false;
    stream_ = format_.context->streams[streamIndex_];
    decoder_.context = avcodec_alloc_context3(codec);
    if (!decoder_.context || avcodec_parameters_to_context(decoder_.context, stream_->codecpar) < 0)
      return false;
    // Zero lets FFmpeg choose the thread count; it must be set before the codec opens.
    decoder_.context->thread_count = 0;
    if (avcodec_open2(decoder_.context, codec, nullptr) < 0) return false;
    return packet_.packet && frame_.frame && kept_.frame;
  }

  // The stream's length in milliseconds, else the container's; 0 when neither is known.
  int64_t durationMs() const {
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0)
      return av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, 1000});
    if (format_.context->duration != AV_NOPTS_VALUE && format_.context->duration > 0)
      return format_.context->duration / 1000;
    return 0;
  }

  // Decodes the first frame at or after `timeMs` (none: the first frame); a time past the end gives the
  // last frame. The frame stays in `frame()` until the next call.
  bool decodeAt(std::optional<int64_t> timeMs, const CancelToken& cancel) {
    // Without a value the first frame is wanted, which is also what a time of zero or less means.
    int64_t wanted = AV_NOPTS_VALUE;
    if (timeMs && *timeMs > 0) {
      wanted = av_rescale_q(*timeMs, AVRational{1, 1000}, stream_->time_base);
      // Callers count from zero, but a stream's own clock may start elsewhere.
      if (stream_->start_time != AV_NOPTS_VALUE) wanted += stream_->start_time;
    }
    // A fresh decoder already stands at the start; a used one must be rewound even for the first
    // frame.
    if (wanted != AV_NOPTS_VALUE || started_) {
      if (av_seek_frame(format_.context, streamIndex_, wanted == AV_NOPTS_VALUE ? 0 : wanted,
                        AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_.context, streamIndex_, 0, AVSEEK_FLAG_BACKWARD);  // read on from the start
      // Drops frames buffered from the old position and ends the drained state an earlier call may
      // have left, in which the decoder takes no more packets.
      avcodec_flush_buffers(decoder_.context);
    }
    started_ = true;
    av_frame_unref(kept_.frame);
    bool haveFrame = false;
    bool flushing = false;
    bool done = false;
    int packets = 0;
    while (!done) {
      if (cancel.isCancelled()) return false;
      if (!flushing) {
        // End of file, a read error and the packet limit all lead to draining: the null packet
        // makes the decoder give out the frames it still holds, without which a very short clip
        // could yield none.
        if (av_read_frame(format_.context, packet_.packet) < 0 || ++packets > kMaxPackets) {
          flushing = true;
          avcodec_send_packet(decoder_.context, nullptr);
        } else {
          // Packets of other streams are dropped, yet they count towards the limit.
          if (packet_.packet->stream_index == streamIndex_)
            avcodec_send_packet(decoder_.context, packet_.packet);
          av_packet_unref(packet_.packet);
        }
      }
      for (;;) {
        int rc = avcodec_receive_frame(decoder_.context, frame_.frame);
        if (rc == AVERROR(EAGAIN)) {
          done = flushing;
          break;
        }
        if (rc < 0) {
          done = true;
          break;
        }
        const int64_t pts = frame_.frame->best_effort_timestamp;
        // Each decoded frame replaces the kept one, so when no timestamp reaches the wanted time
        // the last frame remains. Seeking lands on an earlier key frame, so frames before the
        // wanted time pass through here first.
        av_frame_unref(kept_.frame);
        haveFrame = av_frame_ref(kept_.frame, frame_.frame) == 0;
        av_frame_unref(frame_.frame);
        if (haveFrame && (wanted == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts >= wanted)) {
          done = true;
          break;
        }
      }
    }
    return haveFrame;
  }

  const AVFrame* frame() const { return kept_.frame; }
  AVRational sampleAspect() const {
    return av_guess_sample_aspect_ratio(format_.context, stream_, kept_.frame);
  }
  int orientation() const { return streamOrientation(stream_); }

 private:
  FormatContext format_;
  CodecContext decoder_;
  OwnedPacket packet_;
  OwnedFrame frame_;
  OwnedFrame kept_;  // the latest decoded frame: a time past the end gives the last one
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  bool started_ = false;
};

bool turnsSideways(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

}  // namespace

bool FfmpegVideoFrames::saveFrame(const std::string& videoPath, std::optional<int64_t> timeMs,
                                  const std::string& outputPath, int maxEdge, int quality,
                                  const CancelToken& cancel) {
  if (maxEdge < 1) return false;
  StreamDecoder decoder;
  if (!decoder.open(videoPath) || !decoder.decodeAt(timeMs, cancel)) return false;
  const AVFrame* frame = decoder.frame();
  // The long edge is the same before and after a quarter turn, so the orientation can be ignored
  // when fitting.
  auto image = toRgb(frame, fitLongEdge(displayWidth(frame, decoder.sampleAspect()), frame->height, maxEdge));
  if (!image) return false;
  Bytes jpeg = encodeJpeg(orientUpright(std::move(*image), decoder.orientation()), quality);
  // Checked once more after encoding, so that a request given up meanwhile writes no file.
  if (cancel.isCancelled()) return false;
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state returned below.
  out.close();
  return static_cast<bool>(out);
}

std::vector<Bytes> stripFrames(const std::string& videoPath, int count, int height, int quality,
                               const CancelToken& cancel) {
  std::vector<Bytes> frames;
  if (count < 1 || height < 1) return frames;
  StreamDecoder decoder;
  if (!decoder.open(videoPath)) return frames;
  const int64_t lengthMs = decoder.durationMs();
  if (lengthMs <= 0) return frames;
  for (int i = 0; i < count && !cancel.isCancelled(); ++i) {
    // The middle of each equal part: four frames of 10000 ms are taken at 1250, 3750, 6250 and
    // 8750.
    const auto at = static_cast<int64_t>((i + 0.5) * static_cast<double>(lengthMs) / count);
    // A frame that fails is skipped; after a cancel the loop condition ends the strip with the
    // frames gathered so far.
    if (!decoder.decodeAt(at, cancel)) continue;
    const AVFrame* frame = decoder.frame();
    const int orientation = decoder.orientation();
    int width = displayWidth(frame, decoder.sampleAspect());
    int tall = frame->height;
    if (width <= 0 || tall <= 0) continue;
    // Fits the upright picture into height x 4 height, never upscaled.
    const int uprightWidth = turnsSideways(orientation) ? tall : width;
    const int uprightHeight = turnsSideways(orientation) ? width : tall;
    // With height 100, a stored 1920 x 1080 frame to be turned sideways is 1080 x 1920 upright.
    // The scale is 100 / 1920, the target 100 x 56, and turning makes it 56 x 100.
    const double scale = std::min({1.0, 4.0 * height / uprightWidth, double(height) / uprightHeight});
    ImageDimensions target{std::max(1, static_cast<int>(std::lround(width * scale))),
                           std::max(1, static_cast<int>(std::lround(tall * scale)))};
    auto image = toRgb(frame, target);
    if (!image) continue;
    frames.push_back(encodeJpeg(orientUpright(std::move(*image), orientation), quality));
  }
  return frames;
}

}  // namespace ombrel::media
