/*
 * Exercises the thin layer over the ONNX runtime: a status carried through it and back, and
 * tensors whose memory is reached both through typed views and through the runtime's own pointer.
 * Each allocated tensor is released by hand at the end of its use.
 */
#include "core/onnx_native/onnx_native.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(NativeTensor, TheRuntimeBindingReadsStatuses) {
  auto [code, message] = onnx_native::statusRoundTrip(2, "bad argument");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(message, "bad argument");
}

TEST(NativeTensor, ViewsAndTheRuntimeShareOneBuffer) {
  auto pixels = NativeTensor::allocate({1, 3, 112, 112}, 4, static_cast<int>(TensorElement::float32));
  // The length counts elements, not bytes: 1 * 3 * 112 * 112 = 37,632.
  EXPECT_EQ(pixels.length(), 37'632);
  auto view = pixels.asFloat32List();
  ASSERT_EQ(view.size(), 37'632u);
  view[0] = 1.5f;
  view[37'631] = -2.0f;
  EXPECT_EQ(pixels.asFloat32List()[0], 1.5f);
  EXPECT_EQ(onnx_native::tensorData(pixels.value()), pixels.data());
  pixels.release();

  auto tokens = NativeTensor::allocate({1, 64}, 8, static_cast<int>(TensorElement::int64));
  EXPECT_EQ(tokens.asInt64List().size(), 64u);
  tokens.asInt64List()[63] = 49'407;
  // Written through the view and read through the runtime's pointer, the last of the 64 elements
  // proves that no copy lies between them.
  EXPECT_EQ(static_cast<int64_t*>(onnx_native::tensorData(tokens.value()))[63], 49'407);
  tokens.release();
}

TEST(NativeTensor, ARefusedElementTypeFailsWithTheRuntimesError) {
  try {
    NativeTensor::allocate({1, 4}, 4, 9999);
    FAIL();
  } catch (const OnnxRuntimeError& error) {
    EXPECT_NE(error.code(), 0);
  }
}

}  // namespace
}  // namespace ombrel
