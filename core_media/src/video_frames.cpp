#include "core_media/src/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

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
  double rotation = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(rotation)) return 1;
  int quarter = static_cast<int>(std::lround(rotation / 90.0)) % 4;
  if (quarter < 0) quarter += 4;
  static const int orientations[] = {1, 6, 3, 8};
  return orientations[quarter];
}

std::optional<RasterImage> toRgb(const AVFrame* frame, int maxEdge, AVRational sampleAspect) {
  if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return std::nullopt;
  int displayWidth = frame->width;
  if (sampleAspect.num > 0 && sampleAspect.den > 0 && sampleAspect.num != sampleAspect.den)
    displayWidth = std::max(1, static_cast<int>(std::lround(frame->width * av_q2d(sampleAspect))));
  ImageDimensions target = fitLongEdge(displayWidth, frame->height, maxEdge);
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

// FFmpeg reports every damaged file on stderr; a failed frame is reported to the caller instead.
void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

bool FfmpegVideoFrames::saveFrame(const std::string& videoPath, std::optional<int64_t> timeMs,
                                  const std::string& outputPath, int maxEdge, int quality,
                                  const CancelToken& cancel) {
  if (maxEdge < 1) return false;
  quietLibraries();
  FormatContext format;
  if (avformat_open_input(&format.context, videoPath.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(format.context, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  int streamIndex = av_find_best_stream(format.context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex < 0 || !codec) return false;
  AVStream* stream = format.context->streams[streamIndex];
  CodecContext decoder;
  decoder.context = avcodec_alloc_context3(codec);
  if (!decoder.context || avcodec_parameters_to_context(decoder.context, stream->codecpar) < 0) return false;
  decoder.context->thread_count = 0;
  if (avcodec_open2(decoder.context, codec, nullptr) < 0) return false;

  int64_t wanted = AV_NOPTS_VALUE;
  if (timeMs && *timeMs > 0) {
    wanted = av_rescale_q(*timeMs, AVRational{1, 1000}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) wanted += stream->start_time;
    if (av_seek_frame(format.context, streamIndex, wanted, AVSEEK_FLAG_BACKWARD) < 0) {
      av_seek_frame(format.context, streamIndex, 0,
                    AVSEEK_FLAG_BACKWARD);  // read forward from the start instead
    }
    avcodec_flush_buffers(decoder.context);
  }

  OwnedPacket packet;
  OwnedFrame frame;
  OwnedFrame kept;  // the latest decoded frame: a time past the end gives the last one
  if (!packet.packet || !frame.frame || !kept.frame) return false;
  bool haveFrame = false;
  bool flushing = false;
  bool done = false;
  int packets = 0;
  while (!done) {
    if (cancel.isCancelled()) return false;
    if (!flushing) {
      if (av_read_frame(format.context, packet.packet) < 0 || ++packets > kMaxPackets) {
        flushing = true;
        avcodec_send_packet(decoder.context, nullptr);
      } else {
        if (packet.packet->stream_index == streamIndex) avcodec_send_packet(decoder.context, packet.packet);
        av_packet_unref(packet.packet);
      }
    }
    for (;;) {
      int rc = avcodec_receive_frame(decoder.context, frame.frame);
      if (rc == AVERROR(EAGAIN)) {
        done = flushing;
        break;
      }
      if (rc < 0) {
        done = true;
        break;
      }
      const int64_t pts = frame.frame->best_effort_timestamp;
      av_frame_unref(kept.frame);
      haveFrame = av_frame_ref(kept.frame, frame.frame) == 0;
      av_frame_unref(frame.frame);
      if (haveFrame && (wanted == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts >= wanted)) {
        done = true;
        break;
      }
    }
  }
  if (!haveFrame) return false;
  auto image = toRgb(kept.frame, maxEdge, av_guess_sample_aspect_ratio(format.context, stream, kept.frame));
  if (!image) return false;
  Bytes jpeg = encodeJpeg(orientUpright(std::move(*image), streamOrientation(stream)), quality);
  if (cancel.isCancelled()) return false;
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace ombrel::media
