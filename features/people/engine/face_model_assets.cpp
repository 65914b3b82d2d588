/*
 * Finds and loads the two face models: readFaceModels takes a folder, or asks faceModelsDir for
 * the default, and reads both files whole into memory.
 */
#include "features/people/engine/face_model_assets.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "features/people/engine/face_engine.h"

namespace ombrel::people {

namespace {

Bytes readFaceModelFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FaceModelUnreadable("cannot open " + path.string());
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FaceModelUnreadable("cannot read " + path.string());
  return bytes;
}

}  // namespace

std::string faceModelsDir() {
  std::error_code error;
  // The link names the running binary, so /opt/a/bin/app leads to
  // /opt/a/share/ombrel/assets/models. If it cannot be read, the current directory takes the place
  // of bin.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path base = error ? std::filesystem::current_path() : program.parent_path();
  return (base.parent_path() / "share" / "ombrel" / "assets" / "models").string();
}

std::pair<Bytes, Bytes> readFaceModels(const std::string& dir) {
  const std::filesystem::path folder = dir.empty() ? faceModelsDir() : dir;
  // Braced initialisers run left to right, so when both files are missing the error names the
  // detector.
  return {readFaceModelFile(folder / kFaceDetectorAsset), readFaceModelFile(folder / kFaceEmbedderAsset)};
}

}  // namespace ombrel::people
