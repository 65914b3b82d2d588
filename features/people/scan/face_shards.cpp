/*
 * Turns face results into the JSON bytes of a shard and back, and builds shard keys and the
 * manifest. Vectors travel as base64 of 16-bit integers, two bytes per value, so a decoded vector
 * is close to the original but not bit for bit the same. Decoding checks the version first, then
 * the shard's own fields, then each file and face, and drops a file as a whole when one of its
 * faces is malformed.
 */
#include "features/people/scan/face_shards.h"

#include <cmath>
#include <cstring>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"

namespace ombrel::people {

namespace {

// 1.0 maps to 32767 and -1.0 to -32767; the scale is symmetric, so -32768 is never written.
constexpr double kQ15 = 32767.0;

Bytes faceShardBytesOf(const Json& value) {
  // Texts that are no valid UTF-8 are written with replacement characters rather than failing the shard.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return Bytes(text.begin(), text.end());
}

std::optional<ShardFace> faceFromShard(const Json& face, const std::string& fileId, int64_t dims) {
  if (!face.is_object()) return std::nullopt;
  auto id = face.find("id");
  auto box = face.find("box");
  auto q = face.find("q");
  auto vec = face.find("vec");
  // The order matters: each field is compared with `end` before it is dereferenced.
  if (id == face.end() || !id->is_string() || box == face.end() || !box->is_array() || box->size() != 4 ||
      q == face.end() || !q->is_number() || vec == face.end() || !vec->is_string())
    return std::nullopt;
  for (const auto& number : *box)
    if (!number.is_number()) return std::nullopt;
  ShardFace out;
  // For file "a1" the id "a1/0" passes, while "a1/" is too short and "a12/0" has no slash after
  // the file's id. The length test also keeps the index below inside the text.
  out.id = id->get<std::string>();
  // A face id is the file's id and a number: another file's id would later be matched for that file.
  if (out.id.size() <= fileId.size() + 1 || out.id.compare(0, fileId.size(), fileId) != 0 ||
      out.id[fileId.size()] != '/')
    return std::nullopt;
  auto raw = base64Decode(vec->get<std::string>());
  // 128 dimensions need exactly 256 bytes. Testing this before the resize below means the memory
  // taken follows the bytes that really came, not the length the shard claims.
  if (!raw || raw->size() != static_cast<size_t>(dims) * 2) return std::nullopt;
  out.x = (*box)[0].get<double>();
  out.y = (*box)[1].get<double>();
  out.w = (*box)[2].get<double>();
  out.h = (*box)[3].get<double>();
  out.q = q->get<double>();
  out.vec.resize(static_cast<size_t>(dims));
  for (size_t i = 0; i < out.vec.size(); ++i) {
    // Low byte first, as `encodeFaceShard` writes it: 01 80 gives 0x8001, read as -32767 and so
    // -1.0.
    auto value = static_cast<int16_t>(static_cast<uint16_t>((*raw)[2 * i]) |
                                      static_cast<uint16_t>(static_cast<uint16_t>((*raw)[2 * i + 1]) << 8));
    out.vec[i] = dequantizeQ15(value);
  }
  return out;
}

}  // namespace

// Padding makes keys of one device sort by name in the order of their numbers: 42 becomes
// 000000000042. A number longer than twelve digits is kept whole and no longer sorts that way.
std::string faceShardKey(const std::string& deviceId, int64_t seq) {
  std::string digits = std::to_string(seq);
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  return std::string(kFaceShardPrefix) + deviceId + "/" + digits;
}

// 0.5 scales to 16383.5 and rounds to 16384; 1.2 scales to about 39320 and is held at 32767. The
// clamp must come before the cast, because converting a double outside the range of int16_t is
// undefined. NaN passes both comparisons, hence its own test.
int16_t quantizeQ15(float value) {
  if (std::isnan(value)) return 0;
  double scaled = std::round(static_cast<double>(value) * kQ15);
  if (scaled > kQ15) scaled = kQ15;
  if (scaled < -kQ15) scaled = -kQ15;
  return static_cast<int16_t>(scaled);
}

// 16384 comes back as about 0.500015, so the error is at most half a step for inputs between -1
// and 1.
float dequantizeQ15(int16_t value) {
  return static_cast<float>(value / kQ15);
}

// Importing does not consult this manifest: `importFaceShard` compares the length that each shard
// carries itself.
Bytes faceManifestBytes(int64_t dims, int64_t createdMs) {
  Json manifest = Json::object();
  manifest["v"] = 1;
  manifest["dims"] = dims;
  manifest["dtype"] = "q15";
  manifest["detector"] = "yunet_2023mar";
  manifest["embedder"] = "sface_2021dec_int8";
  manifest["createdMs"] = createdMs;
  return faceShardBytesOf(manifest);
}

// Each vector must be `dims` long, since `decodeFaceShard` drops a file whose vector has another
// length. A file without faces is written with an empty list, which tells readers that it was
// scanned.
Bytes encodeFaceShard(const std::vector<ShardFile>& files, int64_t dims) {
  Json list = Json::array();
  for (const auto& file : files) {
    Json faces = Json::array();
    for (const auto& face : file.faces) {
      Bytes raw(face.vec.size() * 2);
      for (size_t i = 0; i < face.vec.size(); ++i) {
        auto bits = static_cast<uint16_t>(quantizeQ15(face.vec[i]));
        raw[2 * i] = static_cast<uint8_t>(bits & 0xff);
        raw[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
      }
      Json entry = Json::object();
      entry["id"] = face.id;
      entry["box"] = Json::array({face.x, face.y, face.w, face.h});
      entry["q"] = face.q;
      entry["vec"] = base64Encode(raw);
      faces.push_back(std::move(entry));
    }
    Json entry = Json::object();
    entry["fileId"] = file.fileId;
    entry["faces"] = std::move(faces);
    list.push_back(std::move(entry));
  }
  Json shard = Json::object();
  shard["v"] = 1;
  shard["dims"] = dims;
  shard["dtype"] = "q15";
  shard["files"] = std::move(list);
  return faceShardBytesOf(shard);
}

// Gives nothing only for a newer version. Other malformed input gives a shard without files, so
// the caller can note its key and be done with it.
std::optional<FaceShard> decodeFaceShard(ByteView bytes) {
  FaceShard out;
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          JsonLimits{kMaxFaceShardBytes, 16});
  if (!parsed || !parsed->is_object()) return out;
  const Json& shard = *parsed;
  auto v = shard.find("v");
  if (v == shard.end()) return out;
  // Tested before the other fields, whose shape a newer version may change. Version 2 gives
  // nothing; 0, -1, 1.0 and "1" give a shard without files.
  if (v->is_number_unsigned() && v->get<uint64_t>() > 1) return std::nullopt;
  if (!v->is_number_unsigned() || v->get<uint64_t>() != 1) return out;
  auto dtype = shard.find("dtype");
  auto dims = shard.find("dims");
  auto files = shard.find("files");
  if (dtype == shard.end() || *dtype != "q15" || dims == shard.end() || !dims->is_number_integer() ||
      files == shard.end() || !files->is_array())
    return out;
  // Positive JSON integers read as unsigned; a length no shard could hold is no embedding length.
  if (!dims->is_number_unsigned() || dims->get<uint64_t>() < 1 || dims->get<uint64_t>() > kMaxFaceShardBytes)
    return out;
  out.dims = static_cast<int64_t>(dims->get<uint64_t>());
  for (const auto& entry : *files) {
    if (!entry.is_object()) continue;
    auto fileId = entry.find("fileId");
    auto faces = entry.find("faces");
    if (fileId == entry.end() || !fileId->is_string() || faces == entry.end() || !faces->is_array()) continue;
    ShardFile file;
    file.fileId = fileId->get<std::string>();
    // If the second of three faces is malformed, the file is left out instead of being recorded as
    // scanned with too few faces. The shard's other files are still taken.
    bool whole = true;
    for (const auto& face : *faces) {
      auto decoded = faceFromShard(face, file.fileId, out.dims);
      if (!decoded) {
        whole = false;
        break;
      }
      file.faces.push_back(std::move(*decoded));
    }
    if (whole) out.files.push_back(std::move(file));
  }
  return out;
}

}  // namespace ombrel::people
