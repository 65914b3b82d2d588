#include "features/clip/model/clip_file.h"

namespace ombrel {

std::string clipFileUrl(const ClipModelSource& source, const ClipFile& file) {
  return "https://" + source.host + "/" + source.repository + "/resolve/" + source.revision + "/" +
         file.remotePath;
}

std::vector<ClipFile> clipFileTable(const std::string& visionDigest, const std::string& textDigest,
                                    const std::string& tokenizerDigest) {
  return {
      {ClipPart::vision, "vision.onnx", "onnx/vision_model_uint8.onnx", 94098362, visionDigest},
      {ClipPart::text, "text.onnx", "onnx/text_model_q4f16.onnx", 98710743, textDigest},
      {ClipPart::text, "tokenizer.json", "tokenizer.json", 2398744, tokenizerDigest},
  };
}

std::optional<ClipModelSource> builtInClipModelSource() {
#if defined(OMBREL_CLIP_HOST) && defined(OMBREL_CLIP_REPOSITORY) && defined(OMBREL_CLIP_REVISION) && \
    defined(OMBREL_CLIP_VISION_SHA256) && defined(OMBREL_CLIP_TEXT_SHA256) &&                        \
    defined(OMBREL_CLIP_TOKENIZER_SHA256) && defined(OMBREL_CLIP_EMBEDDER)
  return ClipModelSource{
      OMBREL_CLIP_HOST, OMBREL_CLIP_REPOSITORY, OMBREL_CLIP_REVISION, OMBREL_CLIP_EMBEDDER,
      clipFileTable(OMBREL_CLIP_VISION_SHA256, OMBREL_CLIP_TEXT_SHA256, OMBREL_CLIP_TOKENIZER_SHA256)};
#else
  return std::nullopt;
#endif
}

int64_t clipBytesOf(const std::vector<ClipFile>& files, const ClipParts& parts) {
  int64_t sum = 0;
  for (const auto& file : files)
    if (parts.count(file.part)) sum += file.size;
  return sum;
}

}  // namespace ombrel
