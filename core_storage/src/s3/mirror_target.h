#pragma once

#include <cstdint>
#include <string>

#include "core_base/src/json.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel::storage {

// A mirror bucket as earlier versions kept it in the keychain, before mirrors became store records. Only
// read, when such records move into the library's store list.
class MirrorTarget {
 public:
  MirrorTarget(std::string id, std::string libraryId, S3Config s3, int64_t createdMs)
      : id_(std::move(id)), libraryId_(std::move(libraryId)), s3_(std::move(s3)), createdMs_(createdMs) {}

  const std::string& id() const { return id_; }
  const std::string& libraryId() const { return libraryId_; }
  const S3Config& s3() const { return s3_; }
  int64_t createdMs() const { return createdMs_; }

  // Throws FormatError "unsupported mirror target version" unless "v" is 1, and FormatError for a
  // missing or mistyped field.
  static MirrorTarget fromJson(const Json& json);
  // "MirrorTarget(<id>, <S3 configuration text>)": no secret.
  std::string toString() const;

 private:
  std::string id_;
  std::string libraryId_;
  S3Config s3_;
  int64_t createdMs_;
};

}  // namespace ombrel::storage
