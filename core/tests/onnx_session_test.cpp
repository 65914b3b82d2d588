/*
 * Runs small fixture models through the session wrapper and checks naming, element types, errors,
 * termination and ownership. The fixture supplies an environment, session options and run options;
 * a test opens a session from them, binds input tensors by name and asks for outputs by name.
 * Input tensors are released by hand after the last run that uses them, while outputs are owned by
 * the returned values.
 */
#include "core/onnx_native/onnx_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ombrel {
namespace {

std::string fixtureModel(const std::string& name) {
  return std::string(OMBREL_MODEL_FIXTURES_DIR) + "/" + name;
}

// GoogleTest builds a new fixture for each test, so run options terminated or an environment moved
// away in one test do not reach the next. Sessions are locals of the test body and therefore go
// before the environment they were opened with.
struct OnnxSessionTest : ::testing::Test {
  OnnxEnvironment env = OnnxEnvironment::create("onnx-session-test");
  OnnxSessionOptions options = [] {
    auto made = OnnxSessionOptions::create();
    made.setIntraOpThreads(2);
    made.setInterOpThreads(1);
    made.setGraphOptimization(GraphOptimization::extended);
    return made;
  }();
  OnnxRunOptions runOptions = OnnxRunOptions::create();

  OnnxSession open(const std::string& name) { return OnnxSession::open(env, fixtureModel(name), options); }
};

// The shape must hold at least as many elements as there are values, because the copy does not
// check the buffer's size. The caller releases the returned tensor.
NativeTensor floats(const std::vector<int64_t>& shape, std::initializer_list<float> values) {
  auto made = NativeTensor::allocate(shape, sizeof(float), static_cast<int>(TensorElement::float32));
  std::copy(values.begin(), values.end(), made.asFloat32List().begin());
  return made;
}

TEST_F(OnnxSessionTest, RunsNamedInputsToTheOutputsAskedInTheirOrder) {
  OnnxSession session = open("sum_product.onnx");
  NativeTensor a = floats({2, 3}, {1, 2, 3, 4, 5, 6});
  NativeTensor b = floats({2, 3}, {10, 20, 30, -1, 0.5f, 2});
  // Inputs in another order than the graph declares them, outputs too.
  OnnxInput inputs[] = {{"b", b.value()}, {"a", a.value()}};
  const char* names[] = {"product", "sum"};
  // Results follow the order of the names asked for, so index 0 is the product and index 1 the
  // sum.
  std::vector<OnnxValue> outputs = session.run(runOptions, inputs, names);
  ASSERT_EQ(outputs.size(), 2u);
  TensorInfo info = outputs[0].info();
  EXPECT_EQ(info.elementType, static_cast<int>(TensorElement::float32));
  EXPECT_EQ(info.shape, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(info.elementCount, 6u);
  auto product = floatOutputView(outputs[0].handle());
  auto sum = floatOutputView(outputs[1].handle());
  EXPECT_EQ(std::vector<float>(product.begin(), product.end()),
            (std::vector<float>{10, 40, 90, -4, 2.5f, 12}));
  // Element by element: the fourth pair is 4 and -1, giving -4 in the product and 3 in the sum.
  EXPECT_EQ(std::vector<float>(sum.begin(), sum.end()), (std::vector<float>{11, 22, 33, 3, 5.5f, 8}));
  a.release();
  b.release();
}

TEST_F(OnnxSessionTest, Int64InputsAndOutputsKeepTheirType) {
  OnnxSession session = open("int64_lookup.onnx");
  auto ids = NativeTensor::allocate({1, 3}, sizeof(int64_t), static_cast<int>(TensorElement::int64));
  auto view = ids.asInt64List();
  view[0] = 4;
  view[1] = 0;
  view[2] = 2;
  OnnxInput inputs[] = {{"ids", ids.value()}};
  const char* names[] = {"rows", "ids_again"};
  std::vector<OnnxValue> outputs = session.run(runOptions, inputs, names);
  // Each id picks a row of two floats, the id and ten times the id: 4 gives 4, 40. Three ids with
  // two floats each explain the shape {1, 3, 2}.
  EXPECT_EQ(floatOutputValues(outputs[0].handle()), (std::vector<float>{4, 40, 0, 0, 2, 20}));
  EXPECT_EQ(outputs[0].info().shape, (std::vector<int64_t>{1, 3, 2}));
  TensorInfo idsInfo = outputs[1].info();
  EXPECT_EQ(idsInfo.elementType, static_cast<int>(TensorElement::int64));
  EXPECT_EQ(static_cast<int64_t*>(onnx_native::tensorData(outputs[1].handle()))[0], 4);
  // Integers are refused by both readers, the copying one and the view, rather than being
  // converted or reinterpreted as floats.
  EXPECT_THROW(floatOutputValues(outputs[1].handle()), OnnxOutputNotFloat);
  EXPECT_THROW(floatOutputView(outputs[1].handle()), OnnxOutputNotFloat);
  ids.release();
}

TEST_F(OnnxSessionTest, AHalfPrecisionOutputIsReadAsExactFloats) {
  OnnxSession session = open("half_output.onnx");
  // Each value is exact in float16: a normal, a negative, a subnormal (2^-24) and the largest finite.
  NativeTensor x = floats({1, 4}, {1.5f, -0.375f, 5.9604644775390625e-8f, 65504.0f});
  OnnxInput inputs[] = {{"x", x.value()}};
  const char* names[] = {"y"};
  std::vector<OnnxValue> outputs = session.run(runOptions, inputs, names);
  EXPECT_EQ(outputs[0].info().elementType, static_cast<int>(TensorElement::float16));
  EXPECT_EQ(floatOutputValues(outputs[0].handle()),
            (std::vector<float>{1.5f, -0.375f, 5.9604644775390625e-8f, 65504.0f}));
  // A view cannot convert: it would have to expose two-byte elements as four-byte floats. Half
  // precision must therefore be read through the copying function.
  EXPECT_THROW(floatOutputView(outputs[0].handle()), OnnxOutputNotFloat);
  x.release();
}

TEST_F(OnnxSessionTest, FilesAndRunsTheRuntimeRefusesFailWithItsMessage) {
  // One file exists but holds no model, the other does not exist; both have to surface as the same
  // exception type with a code and a text.
  for (const char* name : {"not_a_model.onnx", "no_such_file.onnx"}) {
    try {
      open(name);
      ADD_FAILURE() << name;
    } catch (const OnnxRuntimeError& error) {
      EXPECT_NE(error.code(), 0) << name;
      EXPECT_NE(std::string(error.what()).size(), 0u);
    }
  }
  OnnxSession session = open("sum_product.onnx");
  NativeTensor a = floats({2, 3}, {1, 2, 3, 4, 5, 6});
  NativeTensor shortOne = floats({1, 3}, {1, 2, 3});
  const char* sum[] = {"sum"};
  const char* unknown[] = {"difference"};
  // This one fails on two counts: "c" is no input of the graph, and the required "b" is left out.
  OnnxInput wrongName[] = {{"a", a.value()}, {"c", a.value()}};
  OnnxInput wrongShape[] = {{"a", a.value()}, {"b", shortOne.value()}};
  // One tensor may serve two inputs at once, so the last element of the sum is 6 + 6 = 12.
  OnnxInput both[] = {{"a", a.value()}, {"b", a.value()}};
  EXPECT_THROW(session.run(runOptions, wrongName, sum), OnnxRuntimeError);
  EXPECT_THROW(session.run(runOptions, wrongShape, sum), OnnxRuntimeError);
  EXPECT_THROW(session.run(runOptions, both, unknown), OnnxRuntimeError);
  // A good run after three refused ones shows that the session stays usable. The temporary outputs
  // live until the end of the full expression, so the view is still valid when its element is
  // read.
  EXPECT_EQ(floatOutputView(session.run(runOptions, both, sum)[0].handle())[5], 12.0f);
  a.release();
  shortOne.release();
}

TEST_F(OnnxSessionTest, TerminateFromAnotherThreadEndsTheRunningAndEveryLaterRun) {
  OnnxSession session = open("long_chain.onnx");
  auto x = NativeTensor::allocate({1, 256}, sizeof(float), static_cast<int>(TensorElement::float32));
  std::fill(x.asFloat32List().begin(), x.asFloat32List().end(), 0.25f);
  OnnxInput inputs[] = {{"x", x.value()}};
  const char* names[] = {"y"};
  // A complete run first, so that a later failure can be put down to the termination and not to
  // the model or its input.
  EXPECT_EQ(floatOutputView(session.run(runOptions, inputs, names)[0].handle())[255], 0.25f);

  // The runner repeats until a run fails: the one in progress when terminate lands, or the next.
  std::atomic<bool> failed{false};
  std::thread runner([&] {
    try {
      for (;;)
        session.run(runOptions, inputs, names);
    } catch (const OnnxRuntimeError&) {
      failed = true;
    }
  });
  // It does not matter whether the runner has begun: the request stays set on the run options, so
  // a run that starts afterwards fails too. Without that the loop would not end and the join would
  // hang.
  runOptions.terminate();
  runner.join();
  EXPECT_TRUE(failed);
  EXPECT_THROW(session.run(runOptions, inputs, names), OnnxRuntimeError);
  // Other run options are not touched.
  OnnxRunOptions fresh = OnnxRunOptions::create();
  EXPECT_EQ(floatOutputView(session.run(fresh, inputs, names)[0].handle())[0], 0.25f);
  x.release();
}

// Options come with the pool threads' spinning off; the entry reaches the runtime's configuration, which
// checks its keys (a slot bound to the wrong function would not refuse an empty one).
TEST_F(OnnxSessionTest, ConfigurationEntriesReachTheRuntime) {
  // Own options instead of the fixture's, since the entry has to be set before the session is
  // opened with them.
  auto made = OnnxSessionOptions::create();
  EXPECT_NO_THROW(made.setConfigEntry("session.intra_op.allow_spinning", "0"));
  EXPECT_THROW(made.setConfigEntry("", "0"), OnnxRuntimeError);
  made.setIntraOpThreads(2);
  OnnxSession session = OnnxSession::open(env, fixtureModel("sum_product.onnx"), made);
  NativeTensor a = floats({2, 3}, {1, 2, 3, 4, 5, 6});
  NativeTensor b = floats({2, 3}, {1, 1, 1, 1, 1, 1});
  OnnxInput inputs[] = {{"a", a.value()}, {"b", b.value()}};
  const char* names[] = {"sum"};
  auto outputs = session.run(runOptions, inputs, names);
  // The session opened with the entry still computes: 6 + 1 = 7.
  EXPECT_EQ(floatOutputView(outputs[0].handle())[5], 7.0f);
  a.release();
  b.release();
}

TEST_F(OnnxSessionTest, ReleaseIsOnceAndMovesCarryOwnership) {
  OnnxSession first = open("sum_product.onnx");
  OnnxSession second = std::move(first);
  // Releasing a moved-from session must do nothing, otherwise the handle now held by the second
  // one would be freed here and again below. The repeated release checks the same for a handle
  // already given up.
  first.release();
  second.release();
  second.release();
  // This empties the fixture's own environment, whose destructor still runs after the test and
  // must cope with that.
  OnnxEnvironment other = std::move(env);
  env.release();
  other.release();
}

}  // namespace
}  // namespace ombrel
