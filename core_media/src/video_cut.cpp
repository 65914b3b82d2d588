/*
 * Cuts a stretch out of a video by copying its compressed packets into a new container, without
 * decoding them. cutVideo guards the target path and removes a partial result, while cutInto does
 * the work in a fixed order: open the source, map its streams, write the header, seek, copy
 * packets, write the trailer. Failures travel as exceptions, and the holder structs release the
 * libav objects on the way out.
 */
#include "core_media/src/video_cut.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace ombrel::media {

namespace {

struct CutInput {
  AVFormatContext* context = nullptr;
  ~CutInput() { avformat_close_input(&context); }
};

// Freeing the context does not close its file, so pb is closed first, and only if avio_open
// succeeded.
struct CutOutput {
  AVFormatContext* context = nullptr;
  bool opened = false;
  ~CutOutput() {
    if (context && opened) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

struct PacketHolder {
  AVPacket* packet = av_packet_alloc();
  ~PacketHolder() { av_packet_free(&packet); }
};

void cutInto(const std::filesystem::path& source, const std::filesystem::path& target, int64_t startMs,
             int64_t endMs) {
  if (startMs < 0 || endMs <= startMs) throw std::invalid_argument("empty stretch");
  CutInput in;
  if (avformat_open_input(&in.context, source.c_str(), nullptr, nullptr) < 0)
    throw CutFailed("source not opened");
  if (avformat_find_stream_info(in.context, nullptr) < 0) throw CutFailed("source not read");
  // Both sides are in microseconds; a start equal to the duration is refused too. An unknown
  // duration skips the check.
  if (in.context->duration > 0 && startMs * 1000 >= in.context->duration * 1'000'000 / AV_TIME_BASE)
    throw CutFailed("the stretch starts after the end");
  CutOutput out;
  if (avformat_alloc_output_context2(&out.context, nullptr, nullptr, target.c_str()) < 0 || !out.context)
    throw CutUnsupported();
  // Input stream index to output stream index; sound and pictures only.
  std::vector<int> mapped(in.context->nb_streams, -1);
  for (unsigned i = 0; i < in.context->nb_streams; ++i) {
    const AVCodecParameters* codec = in.context->streams[i]->codecpar;
    if (codec->codec_type != AVMEDIA_TYPE_VIDEO && codec->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // Cover art is listed as a video stream but is a single still picture.
    if (in.context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    // Only a definite no (0) refuses the codec; a negative answer means the muxer cannot tell, and
    // the copy goes ahead.
    if (avformat_query_codec(out.context->oformat, codec->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      throw CutUnsupported();
    AVStream* stream = avformat_new_stream(out.context, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, codec) < 0) throw CutFailed("no stream");
    // Tags belong to the source's container; 0 lets the muxer choose its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in.context->streams[i]->time_base;
    mapped[i] = stream->index;
  }
  if (out.context->nb_streams == 0) throw CutUnsupported();
  if (avio_open(&out.context->pb, target.c_str(), AVIO_FLAG_WRITE) < 0) throw CutFailed("target not opened");
  out.opened = true;
  if (avformat_write_header(out.context, nullptr) < 0) throw CutUnsupported();
  // Lands on a key frame at or before the start, since later frames need it to decode. With key
  // frames at 0 and 4000 ms, a start of 5000 copies from 4000.
  if (av_seek_frame(in.context, -1, startMs * (AV_TIME_BASE / 1000), AVSEEK_FLAG_BACKWARD) < 0)
    throw CutFailed("seek failed");
  std::vector<int64_t> offset(in.context->nb_streams, AV_NOPTS_VALUE);
  std::vector<bool> done(in.context->nb_streams, false);
  size_t open = 0;
  for (int index : mapped)
    if (index >= 0) ++open;
  PacketHolder holder;
  AVPacket* packet = holder.packet;
  int64_t written = 0;
  while (open > 0 && av_read_frame(in.context, packet) >= 0) {
    const int from = packet->stream_index;
    if (from < 0 || size_t(from) >= mapped.size() || mapped[size_t(from)] < 0 || done[size_t(from)]) {
      av_packet_unref(packet);
      continue;
    }
    const AVRational base = in.context->streams[from]->time_base;
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // The end is exclusive and judged per stream: at a 1/90000 time base, stamp 900000 is 10000 ms
    // and closes the stream when endMs is 10000.
    if (stamp != AV_NOPTS_VALUE && av_rescale_q(stamp, base, AVRational{1, 1000}) >= endMs) {
      done[size_t(from)] = true;
      --open;
      av_packet_unref(packet);
      continue;
    }
    if (offset[size_t(from)] == AV_NOPTS_VALUE) {
      // Decode time comes first because it does not exceed pts: dts 3000 and pts 6000 become 0 and
      // 3000, with nothing negative.
      const int64_t first = packet->dts != AV_NOPTS_VALUE ? packet->dts : stamp;
      offset[size_t(from)] = first == AV_NOPTS_VALUE ? 0 : first;
    }
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset[size_t(from)];
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset[size_t(from)];
    AVStream* to = out.context->streams[mapped[size_t(from)]];
    // Writing the header may have changed the output time base, so it is read from the stream
    // here.
    av_packet_rescale_ts(packet, base, to->time_base);
    packet->stream_index = to->index;
    packet->pos = -1;
    // Takes over the packet's data and leaves it blank, so this path needs no unref.
    if (av_interleaved_write_frame(out.context, packet) < 0) throw CutFailed("write failed");
    ++written;
  }
  if (written == 0) throw CutFailed("nothing in the stretch");
  if (av_write_trailer(out.context) < 0) throw CutFailed("trailer not written");
}

}  // namespace

void cutVideo(const std::filesystem::path& source, const std::filesystem::path& target, int64_t startMs,
              int64_t endMs) {
  std::error_code exists;
  // Stays outside the try, or the handler would delete a file that was already there.
  // symlink_status also catches a dangling link.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, exists)))
    throw CutFailed("target exists");
  try {
    cutInto(source, target, startMs, endMs);
  } catch (...) {
    // The output is already closed by unwinding; the error code keeps a failed removal from
    // replacing the original exception.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    throw;
  }
}

}  // namespace ombrel::media
