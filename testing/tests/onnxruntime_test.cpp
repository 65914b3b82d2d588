#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core_base/src/bundled_library.h"

namespace {

// The two entries of the runtime's base table that we need to find its version; laid out as the C API
// defines them (a function returning the API table for a version, and one returning the version text).
struct OrtApiBaseView {
  const void* (*getApi)(uint32_t version);
  const char* (*getVersionString)();
};

TEST(OnnxRuntime, OpensByNameAndReportsItsVersion) {
  std::string error;
  void* handle = ombrel::openBundledLibrary(OMBREL_ONNXRUNTIME_NAME, &error);
  ASSERT_NE(handle, nullptr) << error;
  auto getApiBase = reinterpret_cast<const OrtApiBaseView* (*)()>(dlsym(handle, "OrtGetApiBase"));
  ASSERT_NE(getApiBase, nullptr);
  const OrtApiBaseView* base = getApiBase();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(std::string(base->getVersionString()), "1.21.0");
  EXPECT_NE(base->getApi(21), nullptr);
}

}  // namespace
