#pragma once

// An S3 store on an S3 stand-in's bucket, as the storage benchmarks open one.

#include <memory>

#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::bench {

inline std::shared_ptr<storage::S3ObjectStore> bucketOf(testing::S3StandIn& server) {
  const auto& o = server.options();
  return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(server.endpoint()),
                                                                    o.region, o.bucket, o.accessKey,
                                                                    o.secretKey, std::nullopt, true, true));
}

}  // namespace ombrel::bench
