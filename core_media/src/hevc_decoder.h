#pragma once

namespace ombrel::media {

// Makes libheif decode HEVC pictures with libde265 on several threads. The library's own plug-in decodes on
// one, so a phone's 12 MP photo kept a single core busy for the whole of its thumbnails. Safe to call from
// any thread, any number of times.
void useThreadedHevcDecoder();

// The name libheif knows the decoder by, to choose it or libheif's own one in a decoding's options.
inline constexpr const char* kThreadedHevcDecoderId = "ombrel-libde265";

}  // namespace ombrel::media
