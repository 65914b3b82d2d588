/*
 * Checks how a live pair's id and optional role are written into a file's ext metadata.
 */
#include "core_sync/src/oplog/pairing_meta.h"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

TEST(PairingMeta, WritesThePairFactsIntoExt) {
  auto patch = [](const std::string& meta, std::optional<std::string> role) {
    return compactJson(pairingMeta(*parseJson(meta), "p", role));
  };
  // Only ext comes back; name is not carried over.
  EXPECT_EQ(patch(R"({"name":"a.jpg"})", "clip"), R"({"ext":{"livePairId":"p","pairRole":"clip"}})");
  // Other ext keys stay, while a missing role removes the stored one.
  EXPECT_EQ(patch(R"({"ext":{"keep":1,"pairRole":"clip","livePairId":"old"}})", std::nullopt),
            R"({"ext":{"keep":1,"livePairId":"p"}})");
  // An ext that is not an object is replaced.
  EXPECT_EQ(patch(R"({"ext":[1]})", std::nullopt), R"({"ext":{"livePairId":"p"}})");
  EXPECT_EQ(patch(R"({"ext":"x"})", "clip"), R"({"ext":{"livePairId":"p","pairRole":"clip"}})");
  EXPECT_EQ(patch("[]", std::nullopt), R"({"ext":{"livePairId":"p"}})");
}

}  // namespace
}  // namespace ombrel::sync
